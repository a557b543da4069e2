// Requests from phones in the host window over a real player dialog (offscreen), with the
// server on a free loopback port and real HTTP requests: the box starts and stops it, a
// phone's request shows in the rotation, the host approves, declines, blocks, closes
// intake and makes a new join code, a port in use is said, closing host mode stops the
// server, and a hostile name shows as text.
#include <filesystem>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryPath.h"
#include "library/LibraryScanner.h"
#include "library/LibrarySearch.h"
#include "player/hostwindow/HostWindow.h"
#include "player/hostwindow/RequestsPanel.h"
#include "player/hostwindow/RotationTree.h"
#include "player/hostwindow/SingersScreen.h"
#include "tests/player/app/DlgFixture.h"
#include "tests/requests/HttpProbe.h"

namespace {

using namespace testtracks;

// A singer name made of HTML markup. A QLabel with rich or automatic text format would read it as
// an image tag, so the tests below pass only where it stays literal characters.
constexpr char kHostile[] = "<img src=x onerror=alert(1)>";

// Each test starts with a player dialog in host mode. Its library holds two tracks, and the
// requests server is configured but off. m_nTrack is the Waterloo track that every phone in these
// tests asks for.
class HostRequestsTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // XDG_DATA_HOME must point into the test folder before DefaultLibraryPath is called. That
        // way the library built here is the one the host window opens. The old value is kept so
        // TearDown can put it back.
        m_strOldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_pFolder->Path("data")));
        const std::string strDb = library::DefaultLibraryPath();
        std::filesystem::create_directories(m_pFolder->Path("songs"));
        // Only one of the two titles matches "Waterloo", so the search below must find exactly one
        // track.
        MakeTrack("songs/Queen - Waterloo", 0.2, 0.4, 1.0, 1.0);
        MakeTrack("songs/Band - Ballad", 0.2, 0.4, 1.0, 1.0);
        library::OpenResult opened = library::CLibraryDb::Open(strDb);
        ASSERT_NE(opened.pLibrary, nullptr) << opened.strMessage;
        std::string strError;
        ASSERT_TRUE(library::AddFolder(*opened.pLibrary, m_pFolder->Path("songs"), strError))
            << strError;
        // The search runs right after this line, so the scan must already have filled the library
        // by the time it returns.
        library::CLibraryScanner(*opened.pLibrary).ScanAll();
        const auto found = library::SearchTracks(*opened.pLibrary, "Waterloo", 5);
        ASSERT_EQ(found.size(), 1u);
        m_nTrack = found.front().nId;
        // A ten-minute countdown and no autoplay keep the night from starting a song on its own
        // while a test is running.
        QSettings().setValue(QStringLiteral("Host/CountdownSeconds"), 600);
        QSettings().setValue(QStringLiteral("Host/AutoPlay"), false);
        // Any free port on the loopback address: never a fixed one another program holds.
        QSettings().setValue(QStringLiteral("Host/RequestsPort"), 0);
        QSettings().setValue(QStringLiteral("Host/RequestsAddress"), QStringLiteral("127.0.0.1"));
        // OnHostMode builds the host window. m_pHost and m_pPanel point into it and are not owned
        // by the fixture.
        m_pDlg->OnHostMode();
        m_pHost = m_pDlg->GetHostWindow();
        ASSERT_NE(m_pHost, nullptr);
        m_pPanel = m_pHost->Requests();
    }
    // The environment is restored only after the base fixture has torn down the dialog that read
    // it.
    void TearDown() override {
        PlayerFixture::TearDown();
        qputenv("XDG_DATA_HOME", m_strOldData);
    }

    // Ticks the box as the host does and waits for the address.
    bool TurnOn() {
        // Clicking a box that is already ticked would turn the server off. So a second TurnOn is
        // reported as a test error.
        if (m_pPanel->OnBox()->isChecked()) {
            ADD_FAILURE() << "already on";
            return false;
        }
        m_pPanel->OnBox()->click();
        // The panel's URL stays empty until the server reports where it listens, so a non-empty
        // URL marks a running server. On timeout, the panel's problem text is printed.
        const bool bStarted = WaitFor([&] { return !m_pPanel->Url().isEmpty(); }, 10000);
        EXPECT_TRUE(bStarted) << m_pPanel->Problem()->text().toStdString();
        return bStarted;
    }
    // Returns once the server's thread has carried out every change sent to it so far (a
    // round trip through its queue): the host's rules hold for the next phone.
    void Sync() {
        // bAnswered is captured by reference. The connection is therefore dropped before
        // returning, so the lambda never outlives the local it writes.
        bool bAnswered = false;
        const QMetaObject::Connection connection =
            QObject::connect(&m_pPanel->Server(), &requests::CRequestServer::pendingRequests,
                             [&] { bAnswered = true; });
        m_pPanel->Server().ListPending();
        EXPECT_TRUE(WaitFor([&] { return bAnswered; }, 10000)) << "no answer from the server";
        QObject::disconnect(connection);
    }
    // RequestsPort is 0, so the real port is known only from the URL the panel shows. QUrl gives
    // -1 when the URL is empty.
    int Port() const { return QUrl(m_pPanel->Url()).port(); }
    // The join code is the URL's "code" query item. It is empty when the server is off.
    std::string Code() const {
        return QUrlQuery(QUrl(m_pPanel->Url()))
            .queryItemValue(QStringLiteral("code"))
            .toStdString();
    }
    // The code travels in the X-Join-Code header rather than the query string. The phone token
    // header is added only when a token is given.
    requests::ProbeReply Get(const std::string& strTarget, const std::string& strToken = {}) {
        requests::ProbeRequest request;
        request.strTarget = strTarget;
        request.headers["X-Join-Code"] = Code();
        if (!strToken.empty()) {
            request.headers["X-Phone-Token"] = strToken;
        }
        return requests::Probe(Port(), request);
    }
    // A phone asks for the song; the reply's token lands in *pToken when given.
    requests::ProbeReply Ask(const std::string& strSinger, std::string* pToken = nullptr) {
        requests::ProbeRequest request;
        request.strMethod = "POST";
        request.strTarget = "/api/requests";
        request.headers["X-Join-Code"] = Code();
        request.strBody =
            QJsonDocument(QJsonObject{{QStringLiteral("singer"), QString::fromStdString(strSinger)},
                                      {QStringLiteral("track"), static_cast<qint64>(m_nTrack)}})
                .toJson(QJsonDocument::Compact)
                .toStdString();
        requests::ProbeReply reply = requests::Probe(Port(), request);
        if (pToken != nullptr) {
            *pToken = QJsonDocument::fromJson(QByteArray::fromStdString(reply.strBody))
                          .object()
                          .value(QStringLiteral("token"))
                          .toString()
                          .toStdString();
        }
        return reply;
    }
    // The singer's row in the host window's rotation, with their songs below it.
    QTreeWidgetItem* Row(const QString& strSinger) {
        CRotationTree* pTree = m_pHost->Rotation();
        for (int n = 0; n < pTree->topLevelItemCount(); ++n) {
            if (pTree->topLevelItem(n)->text(0) == strSinger) {
                return pTree->topLevelItem(n);
            }
        }
        return nullptr;
    }
    bool WaitForRow(const QString& strSinger) {
        return WaitFor([&] { return Row(strSinger) != nullptr; }, 10000);
    }
    // This waits for an exact count, so WaitForPending(0) also proves that a handled request left
    // the list.
    bool WaitForPending(int nCount) {
        return WaitFor([&] { return m_pPanel->Pending()->count() == nCount; }, 10000);
    }

    // The XDG_DATA_HOME value from before SetUp, restored in TearDown.
    QByteArray m_strOldData;
    int64_t m_nTrack = 0;
    CHostWindow* m_pHost = nullptr;
    CRequestsPanel* m_pPanel = nullptr;
};

TEST_F(HostRequestsTest, TheBoxStartsTheServerAndStopsIt) {
    EXPECT_FALSE(m_pPanel->OnBox()->isChecked()) << "off by default";
    EXPECT_FALSE(m_pPanel->IsOn());
    EXPECT_TRUE(m_pHost->SingersScreen()->Board().strJoinUrl.isEmpty());
    ASSERT_TRUE(TurnOn());
    EXPECT_TRUE(QSettings().value(QStringLiteral("Host/Requests")).toBool()) << "remembered";
    const QString strUrl = m_pPanel->Url();
    EXPECT_TRUE(strUrl.startsWith(QStringLiteral("http://127.0.0.1:"))) << strUrl.toStdString();
    EXPECT_NE(Port(), 8480);
    // A started server always shows a six-character join code.
    EXPECT_EQ(Code().size(), 6u);
    EXPECT_EQ(m_pPanel->Address()->text(), strUrl);
    EXPECT_FALSE(m_pPanel->QrCode().isNull());
    EXPECT_GE(m_pPanel->QrCode().width(), 720) << "large enough to scan from a few metres";

    // Get sends the join code as a header. A 200 whose body has "turns" shows the server serves
    // the rotation to a phone holding the code.
    const requests::ProbeReply rotation = Get("/api/rotation");
    EXPECT_EQ(rotation.nStatus, 200) << rotation.strBody;
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(rotation.strBody))
                    .object()
                    .contains(QStringLiteral("turns")))
        << rotation.strBody;
    // A wrong code sent in the query string, with no header at all, is refused with 403.
    requests::ProbeRequest wrong;
    wrong.strTarget = "/api/rotation?code=AAAAAA";
    EXPECT_EQ(requests::Probe(Port(), wrong).nStatus, 403);
    // The singers' screen between songs shows the address and its code.
    EXPECT_EQ(m_pHost->SingersScreen()->Board().strJoinUrl, strUrl);
    EXPECT_FALSE(m_pHost->SingersScreen()->Board().joinCode.isNull());

    const int nPort = Port();
    // The checks right after this click do not wait, so turning the box off must stop the server
    // and clear the URL before click() returns.
    m_pPanel->OnBox()->click();
    EXPECT_FALSE(m_pPanel->IsOn());
    EXPECT_TRUE(m_pPanel->Url().isEmpty());
    EXPECT_FALSE(QSettings().value(QStringLiteral("Host/Requests")).toBool());
    requests::ProbeRequest after;
    after.strTarget = "/api/rotation";
    EXPECT_EQ(requests::Probe(nPort, after).nStatus, 0) << "nothing listens any more";
    EXPECT_TRUE(m_pHost->SingersScreen()->Board().strJoinUrl.isEmpty());
}

// Approval is off by default, so a phone's request goes straight into the rotation. It shows as a
// singer row with the song as its one child, and then appears in the singers screen's up-next
// list.
TEST_F(HostRequestsTest, APhonesRequestShowsInTheRotation) {
    ASSERT_TRUE(TurnOn());
    const requests::ProbeReply reply = Ask("Zoe");
    ASSERT_EQ(reply.nStatus, 201) << reply.strBody;
    ASSERT_TRUE(WaitForRow(QStringLiteral("Zoe")));
    QTreeWidgetItem* pZoe = Row(QStringLiteral("Zoe"));
    ASSERT_EQ(pZoe->childCount(), 1);
    EXPECT_TRUE(pZoe->child(0)->text(0).contains(QStringLiteral("Waterloo")));
    EXPECT_TRUE(WaitFor(
        [&] { return m_pHost->SingersScreen()->Board().upNext.join('\n').contains("Zoe"); }));
}

TEST_F(HostRequestsTest, TheHostApprovesOrDeclines) {
    ASSERT_TRUE(TurnOn());
    // Sync before Ask makes sure the server thread already requires approval when the phone asks.
    // Without it, the request could slip straight into the rotation.
    m_pPanel->ApprovalBox()->click();
    Sync();
    EXPECT_TRUE(QSettings().value(QStringLiteral("Host/RequestsApproval")).toBool());
    // With approval on, the phone still gets 201, but the request waits in the pending list as
    // "singer — title" rather than in the rotation.
    ASSERT_EQ(Ask("Ann").nStatus, 201);
    ASSERT_TRUE(WaitForPending(1));
    EXPECT_TRUE(m_pPanel->Pending()->item(0)->text().startsWith(QStringLiteral("Ann — Waterloo")))
        << m_pPanel->Pending()->item(0)->text().toStdString();
    EXPECT_EQ(Row(QStringLiteral("Ann")), nullptr) << "not before the host approves";
    // ApproveSelected and DeclineSelected act on the current row, so a row must be selected first.
    m_pPanel->Pending()->setCurrentRow(0);
    m_pPanel->ApproveSelected();
    ASSERT_TRUE(WaitForRow(QStringLiteral("Ann")));
    EXPECT_TRUE(WaitForPending(0));

    std::string strToken;
    ASSERT_EQ(Ask("Bob", &strToken).nStatus, 201);
    ASSERT_TRUE(WaitForPending(1));
    m_pPanel->Pending()->setCurrentRow(0);
    m_pPanel->DeclineSelected();
    EXPECT_TRUE(WaitForPending(0));
    // Bob's token makes the rotation reply carry his own requests under "mine". It is polled
    // because the decline reaches the server thread asynchronously.
    const auto declined = [&] {
        const QJsonObject rotation =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(Get("/api/rotation", strToken).strBody))
                .object();
        const QJsonArray mine = rotation.value(QStringLiteral("mine")).toArray();
        return mine.size() == 1 &&
               mine[0].toObject().value(QStringLiteral("state")).toString() == "declined";
    };
    EXPECT_TRUE(WaitFor(declined, 10000)) << "the phone is told";
    EXPECT_EQ(Row(QStringLiteral("Bob")), nullptr);
}

TEST_F(HostRequestsTest, IntakeBlockedNamesAndANewJoinCode) {
    ASSERT_TRUE(TurnOn());
    // Each box click is followed by Sync, so the server holds the new intake state before the next
    // phone asks. 409 means closed, 201 means open again.
    m_pPanel->IntakeBox()->click();
    Sync();
    EXPECT_EQ(Ask("Cy").nStatus, 409) << "intake closed";
    m_pPanel->IntakeBox()->click();
    Sync();
    EXPECT_EQ(Ask("Cy").nStatus, 201) << "open again";
    // The name is blocked as "Dee" but asked as "dee". The 403 shows that blocked names are
    // matched regardless of letter case.
    m_pPanel->Block(QStringLiteral("Dee"));
    Sync();
    const requests::ProbeReply blocked = Ask("dee");
    EXPECT_EQ(blocked.nStatus, 403) << blocked.strBody;

    const std::string strOld = Code();
    const QString strOldUrl = m_pPanel->Url();
    // After the new code, Code() and Get read the new URL, so the 200 proves the new code works.
    // The old code, sent in the query, is refused.
    m_pPanel->NewJoinCode();
    Sync();
    EXPECT_NE(Code(), strOld);
    EXPECT_NE(m_pPanel->Url(), strOldUrl);
    EXPECT_EQ(m_pPanel->Address()->text(), m_pPanel->Url());
    EXPECT_EQ(m_pHost->SingersScreen()->Board().strJoinUrl, m_pPanel->Url());
    EXPECT_EQ(Get("/api/rotation").nStatus, 200);
    requests::ProbeRequest old;
    old.strTarget = "/api/rotation?code=" + strOld;
    EXPECT_EQ(requests::Probe(Port(), old).nStatus, 403);
}

TEST_F(HostRequestsTest, APortInUseIsSaidAndTheBoxGoesOff) {
    // holder keeps a system-chosen loopback port busy, and the server is told to use that same
    // port. Starting fails, and the box unticks itself asynchronously, which is why there is a
    // wait.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    QSettings().setValue(QStringLiteral("Host/RequestsPort"), holder.serverPort());
    m_pPanel->OnBox()->click();
    ASSERT_TRUE(WaitFor([&] { return !m_pPanel->OnBox()->isChecked(); }, 10000));
    EXPECT_FALSE(m_pPanel->IsOn());
    EXPECT_TRUE(m_pPanel->Url().isEmpty());
    const QString strProblem = m_pPanel->Problem()->text();
    EXPECT_TRUE(strProblem.contains(QString::number(holder.serverPort())))
        << strProblem.toStdString();

    // A port that is not a number is refused at once, with no wait, and the problem text names the
    // setting key rather than a port.
    QSettings().setValue(QStringLiteral("Host/RequestsPort"), QStringLiteral("eighty"));
    m_pPanel->OnBox()->click();
    EXPECT_FALSE(m_pPanel->OnBox()->isChecked());
    EXPECT_TRUE(m_pPanel->Problem()->text().contains(QStringLiteral("RequestsPort")));
}

TEST_F(HostRequestsTest, HostModeEndingStopsTheServer) {
    ASSERT_TRUE(TurnOn());
    const int nPort = Port();
    // Closing the host window must stop the server, yet Host/Requests stays true.
    m_pHost->close();
    requests::ProbeRequest request;
    request.strTarget = "/api/rotation";
    EXPECT_EQ(requests::Probe(nPort, request).nStatus, 0);
    // Host mode again: the server was left on, so it starts again.
    m_pDlg->OnHostMode();
    ASSERT_TRUE(WaitFor([&] { return !m_pPanel->Url().isEmpty(); }, 10000));
    EXPECT_EQ(Get("/api/rotation").nStatus, 200);
}

TEST_F(HostRequestsTest, AHostileNameShowsAsText) {
    ASSERT_TRUE(TurnOn());
    // SetApproval is called directly here rather than through the box, and the pending list shows
    // the raw markup at the start of its text.
    m_pPanel->SetApproval(true);
    Sync();
    ASSERT_EQ(Ask(kHostile).nStatus, 201);
    ASSERT_TRUE(WaitForPending(1));
    EXPECT_TRUE(m_pPanel->Pending()->item(0)->text().startsWith(QLatin1String(kHostile)));
    m_pPanel->Pending()->setCurrentRow(0);
    m_pPanel->ApproveSelected();
    ASSERT_TRUE(WaitForRow(QLatin1String(kHostile)));
    // Every label that shows the name shows it as text: up next before the song, now
    // singing and the notice about its key once it starts.
    const auto labelsShowing = [&] {
        QStringList shown;
        for (const QLabel* pLabel : m_pHost->findChildren<QLabel*>()) {
            if (pLabel->text().contains(QLatin1String("<img"))) {
                EXPECT_EQ(pLabel->textFormat(), Qt::PlainText) << pLabel->text().toStdString();
                shown.append(pLabel->text());
            }
        }
        return shown;
    };
    ASSERT_TRUE(WaitFor([&] { return !labelsShowing().isEmpty(); }));
    EXPECT_TRUE(labelsShowing().join('\n').contains(QStringLiteral("Up next: ") + kHostile));
    m_pHost->StartNow();
    // After StartNow there must be at least two such labels, for "Now singing" and the key notice.
    ASSERT_TRUE(WaitFor([&] { return labelsShowing().size() >= 2; }));
    EXPECT_TRUE(labelsShowing().join('\n').contains(QStringLiteral("Now singing: ") + kHostile))
        << labelsShowing().join('\n').toStdString();
}

TEST_F(HostRequestsTest, TheSingersScreenShowsAHostileNameAsText) {
    ASSERT_TRUE(TurnOn());
    // Approval is off in this test, so the name goes straight into the rotation and onto the
    // board's up-next list.
    ASSERT_EQ(Ask(kHostile).nStatus, 201);
    ASSERT_TRUE(WaitForRow(QLatin1String(kHostile)));
    const SingersBoard board = m_pHost->SingersScreen()->Board();
    ASSERT_FALSE(board.upNext.isEmpty());
    EXPECT_TRUE(board.upNext.front().startsWith(QLatin1String(kHostile)));
    // Drawn as typed: the board's picture holds the name's characters, the QR code beside.
    QImage shown(640, 480, QImage::Format_RGB32);
    QPainter painter(&shown);
    PaintSingersScreen(painter, shown.rect(), QImage(), false, board);
    painter.end();
    int nWhite = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = shown.width() / 2; x < shown.width(); ++x) {
            nWhite += shown.pixel(x, y) == qRgb(255, 255, 255);
        }
    }
    // The code's quiet zone alone is a wide white frame.
    EXPECT_GT(nWhite, 10000) << "the QR code is drawn on the right";
}

}  // namespace
