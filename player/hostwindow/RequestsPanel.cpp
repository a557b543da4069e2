/*
 * Holds the controls for song requests from phones and drives a request server. Settings under
 * "Host/" are read and checked each time the server starts. The rules live in m_rules and are
 * pushed to the server after every change, so blocks and toggles made tonight survive a restart.
 * The server's signals drive the rest: started fills in the address and QR code, failed turns the
 * box off, and the pending list is fetched again after approvals, requests and rotation changes.
 * Suspend and Resume stop and restart the server with the host window and remember whether it was
 * on only for this run.
 */
#include "player/hostwindow/RequestsPanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Fallbacks when a setting is absent or, for the per-singer limit, out of the range 1 to
// kMaxPerSinger.
constexpr int kDefaultPort = 8480;
constexpr int kDefaultPerSinger = 3;
constexpr int kMaxPerSinger = 99;

// Every setting is named under "Host/": "RequestsPort" is read from "Host/RequestsPort", and the
// fallback is returned when it is absent.
QVariant Setting(const char* pszName, const QVariant& fallback = {}) {
    return QSettings().value(QStringLiteral("Host/") + QLatin1String(pszName), fallback);
}

void KeepSetting(const char* pszName, const QVariant& value) {
    QSettings().setValue(QStringLiteral("Host/") + QLatin1String(pszName), value);
}

// Builds a line such as "Ann — Song (Artist) +2". The artist part is left out when empty and the
// key part when 0. A negative key gets its minus from the number itself.
QString PendingText(const requests::PendingRequest& request) {
    QString strText = request.strSinger + QStringLiteral(" — ") + request.strTitle;
    if (!request.strArtist.isEmpty()) {
        strText += QStringLiteral(" (") + request.strArtist + QLatin1Char(')');
    }
    if (request.nKey != 0) {
        strText += QStringLiteral(" %1%2").arg(request.nKey > 0 ? "+" : "").arg(request.nKey);
    }
    return strText;
}

}  // namespace

// Only the rules are taken from this load, and its failure reason is dropped here. If loading
// stops early at a bad port or address, the rules keep the RequestSettings defaults. SetOn loads
// again, and reports the reason, when the host turns requests on.
CRequestsPanel::CRequestsPanel(const std::string& strDb, QWidget* pParent)
    : QWidget(pParent), m_strDb(strDb) {
    requests::RequestSettings settings;
    QString strWhy;
    LoadSettings(m_strDb, settings, strWhy);
    m_rules = settings.rules;
    Build();
    connect(&m_server, &requests::CRequestServer::started, this, &CRequestsPanel::OnStarted);
    connect(&m_server, &requests::CRequestServer::failed, this, &CRequestsPanel::OnFailed);
    // A rotation change from the server is passed on through this panel's own rotationChanged
    // signal.
    connect(&m_server, &requests::CRequestServer::rotationChanged, this, [this] {
        m_server.ListPending();  // a phone may have taken back one that waited
        emit rotationChanged();
    });
    connect(&m_server, &requests::CRequestServer::requestWaiting, this,
            [this] { m_server.ListPending(); });
    connect(&m_server, &requests::CRequestServer::pendingRequests, this,
            &CRequestsPanel::ShowPending);
    // ApproveSelected has already removed the item. Listing again lets the server's answer put
    // back a request that is still waiting.
    connect(&m_server, &requests::CRequestServer::approveFailed, this,
            [this](qint64, const QString& strWhy) {
                m_pProblem->setText(tr("Not approved: %1").arg(strWhy));
                m_server.ListPending();
            });
}

// Returns false with strWhy filled at the first bad value. On false, settings is only partly
// filled. The port must be a number from 0 to 65535, so "abc" and 70000 fail. An empty address
// means any IPv4 address, and any other text must parse as an IP address. A bad per-singer limit
// does not fail: 0 or 150 quietly becomes 3. Intake and blocked names are not read here.
bool CRequestsPanel::LoadSettings(const std::string& strDb, requests::RequestSettings& settings,
                                  QString& strWhy) {
    settings.strLibraryPath = QString::fromStdString(strDb);
    bool bNumber = false;
    const int nPort = Setting("RequestsPort", kDefaultPort).toInt(&bNumber);
    if (!bNumber || nPort < 0 || nPort > 65535) {
        strWhy = tr("The port in the settings (RequestsPort=%1) is not a port number.")
                     .arg(Setting("RequestsPort").toString());
        return false;
    }
    settings.nPort = static_cast<quint16>(nPort);
    const QString strAddress = Setting("RequestsAddress").toString().trimmed();
    if (strAddress.isEmpty()) {
        settings.address = QHostAddress(QHostAddress::AnyIPv4);
    } else if (!settings.address.setAddress(strAddress)) {
        strWhy = tr("The address in the settings (RequestsAddress=%1) is not an IP address.")
                     .arg(strAddress);
        return false;
    }
    const int nPerSinger = Setting("RequestsPerSinger", kDefaultPerSinger).toInt(&bNumber);
    settings.rules.nPerSinger =
        bNumber && nPerSinger >= 1 && nPerSinger <= kMaxPerSinger ? nPerSinger : kDefaultPerSinger;
    settings.rules.hiddenFolders = Setting("RequestsHiddenFolders").toStringList();
    settings.rules.bApproval = Setting("RequestsApproval", false).toBool();
    return true;
}

void CRequestsPanel::Build() {
    m_pOn = new QCheckBox(tr("Requests from phones"), this);
    m_pUrl = new QLabel(this);
    m_pUrl->setTextFormat(Qt::PlainText);
    m_pUrl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pUrl->setWordWrap(true);
    m_pQr = new QLabel(this);
    m_pQr->setAlignment(Qt::AlignCenter);
    m_pQr->setAccessibleName(tr("QR code of the requests page"));
    m_pProblem = new QLabel(this);
    m_pProblem->setTextFormat(Qt::PlainText);
    m_pProblem->setWordWrap(true);
    m_pApproval = new QCheckBox(tr("Requests wait for my approval"), this);
    m_pApproval->setChecked(m_rules.bApproval);
    m_pIntake = new QCheckBox(tr("Taking requests"), this);
    m_pIntake->setChecked(m_rules.bIntakeOpen);
    m_pBlockName = new QLineEdit(this);
    m_pBlockName->setPlaceholderText(tr("Name to block tonight"));
    auto* pBlock = new QPushButton(tr("Block"), this);
    m_pBlocked = new QLabel(this);
    m_pBlocked->setTextFormat(Qt::PlainText);
    m_pBlocked->setWordWrap(true);
    auto* pNewCode = new QPushButton(tr("New join code"), this);
    m_pPending = new QListWidget(this);
    m_pPending->setAccessibleName(tr("Requests waiting for approval"));
    auto* pApprove = new QPushButton(tr("Approve"), this);
    auto* pDecline = new QPushButton(tr("Decline"), this);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pOn);
    pLayout->addWidget(m_pProblem);
    pLayout->addWidget(m_pQr);
    pLayout->addWidget(m_pUrl);
    pLayout->addWidget(pNewCode);
    pLayout->addWidget(m_pApproval);
    pLayout->addWidget(m_pIntake);
    auto* pBlockRow = new QHBoxLayout;
    pBlockRow->addWidget(m_pBlockName, 1);
    pBlockRow->addWidget(pBlock);
    pLayout->addLayout(pBlockRow);
    pLayout->addWidget(m_pBlocked);
    pLayout->addWidget(new QLabel(tr("Waiting for approval:"), this));
    pLayout->addWidget(m_pPending, 1);
    auto* pDecide = new QHBoxLayout;
    pDecide->addWidget(pApprove);
    pDecide->addWidget(pDecline);
    pLayout->addLayout(pDecide);

    // A host's own click is remembered in the settings (bRemember true), unlike Resume's restarts
    // for this run.
    connect(m_pOn, &QCheckBox::toggled, this, [this](bool bOn) { SetOn(bOn, true); });
    connect(m_pApproval, &QCheckBox::toggled, this, &CRequestsPanel::SetApproval);
    connect(m_pIntake, &QCheckBox::toggled, this, &CRequestsPanel::SetIntakeOpen);
    // Shared by the button and Enter in the box. The box is cleared even when Block ignores the
    // name.
    const auto block = [this] {
        Block(m_pBlockName->text());
        m_pBlockName->clear();
    };
    connect(pBlock, &QPushButton::clicked, this, block);
    connect(m_pBlockName, &QLineEdit::returnPressed, this, block);
    connect(pNewCode, &QPushButton::clicked, this, &CRequestsPanel::NewJoinCode);
    connect(pApprove, &QPushButton::clicked, this, &CRequestsPanel::ApproveSelected);
    connect(pDecline, &QPushButton::clicked, this, &CRequestsPanel::DeclineSelected);
    connect(m_pPending, &QListWidget::itemActivated, this, &CRequestsPanel::ApproveSelected);
}

bool CRequestsPanel::IsOn() const {
    return m_server.IsRunning();
}

// bRemember true, from the checkbox, saves the choice, and this run is then not marked as on only
// for itself. bRemember false turns it on for this run only. The box is set under a signal blocker
// so that setting it does not call SetOn again. Settings are loaded on every start so edits to
// them take effect, but the rules are replaced by m_rules so tonight's changes are kept. Turning
// on while the server runs does nothing more.
void CRequestsPanel::SetOn(bool bOn, bool bRemember) {
    if (bRemember) {
        KeepSetting("Requests", bOn);
    }
    m_bThisRun = bOn && !bRemember;
    if (m_pOn->isChecked() != bOn) {
        const QSignalBlocker blocker(m_pOn);
        m_pOn->setChecked(bOn);
    }
    if (!bOn) {
        m_bThisRun = false;
        m_server.Stop();
        ShowAddress(QString());
        ShowPending({});
        return;
    }
    if (m_server.IsRunning()) {
        return;
    }
    requests::RequestSettings settings;
    QString strWhy;
    if (!LoadSettings(m_strDb, settings, strWhy)) {
        OnFailed(strWhy);
        return;
    }
    settings.rules = m_rules;
    m_pProblem->setText(tr("Starting..."));
    m_server.Start(settings);
}

// Restarts when requests were on for this run or are saved as on. Passing !m_bThisRun keeps the
// kind: a this-run start calls SetOn(true, false), which sets m_bThisRun again, and a saved start
// saves true again.
void CRequestsPanel::Resume() {
    if ((m_bThisRun || Setting("Requests", false).toBool()) && !m_server.IsRunning()) {
        SetOn(true, !m_bThisRun);
    }
}

// SetOn(false, false) clears m_bThisRun and does not touch the saved setting. The flag is put back
// afterwards so that Resume knows to restart.
void CRequestsPanel::Suspend() {
    const bool bThisRun = m_bThisRun;
    SetOn(false, false);
    m_bThisRun = bThisRun;
}

void CRequestsPanel::OnStarted(const QString& strUrl) {
    m_pProblem->clear();
    ShowAddress(strUrl);
    m_server.ListPending();
}

// Reached both from the server's failure and from bad settings in SetOn. The box is unchecked
// under a blocker, so SetOn is not re-entered and the saved setting stays as it was.
void CRequestsPanel::OnFailed(const QString& strWhy) {
    m_server.Stop();
    m_bThisRun = false;
    {
        const QSignalBlocker blocker(m_pOn);
        m_pOn->setChecked(false);
    }
    ShowAddress(QString());
    m_pProblem->setText(tr("Requests from phones could not start: %1").arg(strWhy));
    emit startFailed(strWhy);
}

// The QR image is fetched from the server on every call. An empty URL clears the text, and the
// label is hidden while the server gives no image. The image is scaled to kQrPixels with its
// aspect kept.
void CRequestsPanel::ShowAddress(const QString& strUrl) {
    m_strUrl = strUrl;
    m_qr = m_server.QrCode();
    m_pUrl->setText(strUrl);
    m_pQr->setPixmap(
        m_qr.isNull() ? QPixmap()
                      : QPixmap::fromImage(m_qr.scaled(kQrPixels, kQrPixels, Qt::KeepAspectRatio)));
    m_pQr->setVisible(!m_qr.isNull());
    emit addressChanged(strUrl);
}

// Approval is saved across runs, while intake (SetIntakeOpen) and blocks are kept only in m_rules.
// Setting a different value on the box emits toggled, which calls this again; that nested call
// finds the box already matching.
void CRequestsPanel::SetApproval(bool bOn) {
    m_rules.bApproval = bOn;
    KeepSetting("RequestsApproval", bOn);
    if (m_pApproval->isChecked() != bOn) {
        m_pApproval->setChecked(bOn);
    }
    m_server.SetRules(m_rules);
}

void CRequestsPanel::SetIntakeOpen(bool bOpen) {
    m_rules.bIntakeOpen = bOpen;
    if (m_pIntake->isChecked() != bOpen) {
        m_pIntake->setChecked(bOpen);
    }
    m_server.SetRules(m_rules);
}

// simplified() trims and joins inner spaces, so "  Ann   Lee " becomes "Ann Lee". A later "ann
// lee" is then ignored as a case-insensitive duplicate, and so is an empty name.
void CRequestsPanel::Block(const QString& strName) {
    const QString strBlocked = strName.simplified();
    if (strBlocked.isEmpty() || m_rules.blockedNames.contains(strBlocked, Qt::CaseInsensitive)) {
        return;
    }
    m_rules.blockedNames.append(strBlocked);
    m_server.SetRules(m_rules);
    ShowBlocked();
}

void CRequestsPanel::ShowBlocked() {
    m_pBlocked->setText(
        m_rules.blockedNames.isEmpty()
            ? QString()
            : tr("Blocked tonight: %1").arg(m_rules.blockedNames.join(QStringLiteral(", "))));
}

// The address and QR code are redrawn only while the server runs on a port. Otherwise they stay
// empty until OnStarted.
void CRequestsPanel::NewJoinCode() {
    m_server.NewJoinCode();
    if (m_server.IsRunning() && m_server.Port() != 0) {
        ShowAddress(m_server.Url());
    }
}

// The request id is in Qt::UserRole. The item leaves the list at once and the count is sent before
// the server lists the requests again.
void CRequestsPanel::ApproveSelected() {
    if (QListWidgetItem* pItem = m_pPending->currentItem()) {
        m_server.Approve(pItem->data(Qt::UserRole).toLongLong());
        delete pItem;
        emit pendingCount(m_pPending->count());
        m_server.ListPending();  // answered after the approval
    }
}

void CRequestsPanel::DeclineSelected() {
    if (QListWidgetItem* pItem = m_pPending->currentItem()) {
        m_server.Decline(pItem->data(Qt::UserRole).toLongLong());
        delete pItem;
        emit pendingCount(m_pPending->count());
        m_server.ListPending();
    }
}

void CRequestsPanel::SetSongLeft(int64_t nPerformance, int64_t nLeftMs) {
    m_server.SetSongLeft(nPerformance, nLeftMs);
}

// The selection is kept across the rebuild by request id, with 0 standing for none. If that
// request is gone, the first row is selected so Approve and Decline still have a target. An empty
// list leaves nothing selected.
void CRequestsPanel::ShowPending(const QList<requests::PendingRequest>& pending) {
    const QListWidgetItem* pCurrent = m_pPending->currentItem();
    const qlonglong nSelected = pCurrent != nullptr ? pCurrent->data(Qt::UserRole).toLongLong() : 0;
    m_pPending->clear();
    for (const requests::PendingRequest& request : pending) {
        // Item text is never read as markup: a phone's name shows as typed.
        auto* pItem = new QListWidgetItem(PendingText(request), m_pPending);
        pItem->setData(Qt::UserRole, static_cast<qlonglong>(request.nId));
        if (request.nId == nSelected) {
            m_pPending->setCurrentItem(pItem);
        }
    }
    if (m_pPending->currentItem() == nullptr && m_pPending->count() > 0) {
        m_pPending->setCurrentRow(0);
    }
    emit pendingCount(m_pPending->count());
}
