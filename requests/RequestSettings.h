// What the host sets for the phones' server.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace requests {

// The host's rules for songs from phones; they can change while the server runs.
struct RequestRules {
    bool bApproval = false;     // requests wait for the host before joining the rotation
    bool bIntakeOpen = true;    // closed: phones can look but not ask
    int nPerSinger = 3;         // songs waiting per singer (queued and awaiting approval)
    QStringList hiddenFolders;  // tracks below these are neither listed nor accepted
    QStringList blockedNames;   // for the night, letter case ignored
};

struct RequestSettings {
    QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
    quint16 nPort = 8480;    // 0: any free port (tests)
    QString strLibraryPath;  // the song library's database file
    RequestRules rules;
    // Song requests (adding and removing) per phone per minute, and other API calls.
    int nWritesPerMinute = 10;
    int nReadsPerMinute = 300;
    // A connection with nothing sent or received for this long is closed; none lives
    // longer than nConnectionLifeMs (the live-update stream excepted).
    int nIdleTimeoutMs = 10000;
    int nConnectionLifeMs = 30000;
    int nConnectionsPerPhone = 16;
};

}  // namespace requests
