// CRequestsPanel: the host window's side of song requests from phones. "Requests from
// phones" starts and stops the server; the page's address and its QR code, the host's rules
// for the night (approval, intake, blocked names, a new join code) and the requests that
// wait for approval. Every text from a phone is shown as plain text.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "requests/RequestServer.h"
#include "requests/RequestSettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// UI thread only.
class CRequestsPanel : public QWidget {
    Q_OBJECT

public:
    // Shown in the host window's QR code: big enough for the host to turn the laptop round.
    static constexpr int kQrPixels = 240;

    CRequestsPanel(const std::string& strDb, QWidget* pParent);

    // The settings in "Host" (port, address, per-singer limit, hidden folders, approval);
    // false with the reason when one cannot be used.
    static bool LoadSettings(const std::string& strDb, requests::RequestSettings& settings,
                             QString& strWhy);

    // Starts or stops the server; bRemember keeps the choice for the next host mode.
    void SetOn(bool bOn, bool bRemember);
    // Starts the server when it was left on (or turned on for this run) and is not running.
    void Resume();
    // Stops the server without forgetting it was on (host mode ends).
    void Suspend();
    bool IsOn() const;

    // The page's address with its join code and its QR code; empty while off.
    QString Url() const { return m_strUrl; }
    const QImage& QrCode() const { return m_qr; }

    // The host's commands (the controls call them; tests too).
    void SetApproval(bool bOn);
    void SetIntakeOpen(bool bOpen);
    void Block(const QString& strName);
    void NewJoinCode();
    void ApproveSelected();
    void DeclineSelected();
    // What is left of the song being sung, for the phones' estimated waits.
    void SetSongLeft(int64_t nPerformance, int64_t nLeftMs);

    requests::CRequestServer& Server() { return m_server; }
    QCheckBox* OnBox() const { return m_pOn; }
    QCheckBox* ApprovalBox() const { return m_pApproval; }
    QCheckBox* IntakeBox() const { return m_pIntake; }
    QListWidget* Pending() const { return m_pPending; }
    QLabel* Problem() const { return m_pProblem; }
    QLabel* Address() const { return m_pUrl; }

signals:
    void rotationChanged();
    // The server started (its address) or stopped; the singers' screen follows.
    void addressChanged(const QString& strUrl);
    void pendingCount(int nCount);
    // The server could not start (the box has gone off): why.
    void startFailed(const QString& strWhy);

private:
    void Build();
    void OnStarted(const QString& strUrl);
    void OnFailed(const QString& strWhy);
    void ShowAddress(const QString& strUrl);
    void ShowPending(const QList<requests::PendingRequest>& pending);
    void ShowBlocked();

    std::string m_strDb;
    requests::CRequestServer m_server;
    requests::RequestRules m_rules;
    bool m_bThisRun = false;  // turned on for this run only
    QString m_strUrl;
    QImage m_qr;

    QCheckBox* m_pOn = nullptr;
    QLabel* m_pUrl = nullptr;
    QLabel* m_pQr = nullptr;
    QLabel* m_pProblem = nullptr;
    QCheckBox* m_pApproval = nullptr;
    QCheckBox* m_pIntake = nullptr;
    QLineEdit* m_pBlockName = nullptr;
    QLabel* m_pBlocked = nullptr;
    QListWidget* m_pPending = nullptr;
};
