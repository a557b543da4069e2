// The library window: searches on the UI thread (each well under a frame), scans on the
// scan job's thread, whose news arrives here as queued calls.
#include "player/librarywindow/LibraryWindow.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibrarySchema.h"
#include "library/LibrarySearch.h"
#include "player/librarywindow/LibraryScanJob.h"

namespace {

// Column order of every model row. kColumns sizes the model and must stay last, and Refresh fills
// each row's cells in this same order.
enum EColumn { kArtist, kTitle, kDiscId, kKind, kColumns };
// Roles above Qt::UserRole keep clear of the display and tooltip roles. Every cell of a row
// carries both values, so an activated index in any column leads to its track.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kMissingRole = Qt::UserRole + 2;

// kFolderMissing gets the folder text, and any other value gets the file text. Both callers pass
// only values other than library::kPresent.
QString MissingReason(int nMissing) {
    return nMissing == library::kFolderMissing
               ? CLibraryWindow::tr("Its folder is not there (a drive that is not plugged in?)")
               : CLibraryWindow::tr("The file is no longer there");
}

}  // namespace

CLibraryWindow::CLibraryWindow(const std::string& strDb, QWidget* pParent)
    : QWidget(pParent, Qt::Window), m_strDb(strDb) {
    setWindowTitle(tr("Song library"));
    m_pSearch = new QLineEdit(this);
    m_pSearch->setPlaceholderText(tr("Search artist, title or disc ID"));
    m_pSearch->setClearButtonEnabled(true);
    // Rows go into this source model, but the table sees them through m_pSorted. Table indexes are
    // therefore proxy indexes, which still return each item's roles.
    m_pModel = new QStandardItemModel(0, kColumns, this);
    m_pModel->setHorizontalHeaderLabels({tr("Artist"), tr("Title"), tr("Disc ID"), tr("Kind")});
    m_pSorted = new QSortFilterProxyModel(this);
    m_pSorted->setSourceModel(m_pModel);
    m_pSorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_pTable = new QTableView(this);
    m_pTable->setModel(m_pSorted);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->verticalHeader()->hide();
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->setSortingEnabled(true);
    // No column sorted until asked: the search's own order (best first) stands.
    m_pTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_pAddFolder = new QPushButton(tr("&Add folder..."), this);
    m_pScanButton = new QPushButton(tr("&Scan"), this);
    m_pStatus = new QLabel(this);
    m_pStatus->setWordWrap(true);

    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pAddFolder);
    pButtons->addWidget(m_pScanButton);
    pButtons->addWidget(m_pStatus, 1);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pSearch);
    pLayout->addWidget(m_pTable, 1);
    pLayout->addLayout(pButtons);
    resize(720, 480);
    // Typing goes to the search at once when the window comes up.
    m_pSearch->setFocus();

    // Every change to the text runs a whole new search at once. Changes are not delayed or
    // batched.
    connect(m_pSearch, &QLineEdit::textChanged, this, [this] { Refresh(); });
    connect(m_pTable, &QTableView::activated, this, &CLibraryWindow::ChooseRow);
    connect(m_pAddFolder, &QPushButton::clicked, this, &CLibraryWindow::AddFolder);
    connect(m_pScanButton, &QPushButton::clicked, this, &CLibraryWindow::StartScan);

    // If the database cannot be opened, its message is shown and the controls are disabled.
    // m_pLibrary then stays null, so Refresh, AddFolder and StartScan all return at once.
    library::OpenResult opened = library::CLibraryDb::Open(m_strDb);
    if (!opened.pLibrary) {
        m_pStatus->setText(QString::fromStdString(opened.strMessage));
        m_pSearch->setEnabled(false);
        m_pAddFolder->setEnabled(false);
        m_pScanButton->setEnabled(false);
        return;
    }
    m_pLibrary = std::move(opened.pLibrary);
    Refresh();
}

CLibraryWindow::~CLibraryWindow() {
    // Stops the scan between two folders; its queued news dies with the window.
    m_pScan.reset();
}

// An empty search expression gives the plain listing; otherwise a search runs. Both are capped at
// kShownTracks rows.
void CLibraryWindow::Refresh() {
    if (!m_pLibrary) {
        return;
    }
    std::vector<library::FoundTrack> tracks;
    // If reading fails, the previous rows stay in the table and only the status line reports the
    // error.
    try {
        const std::string strWords = m_pSearch->text().toStdString();
        tracks = library::SearchExpression(strWords).empty()
                     ? library::ListTracks(*m_pLibrary, kShownTracks)
                     : library::SearchTracks(*m_pLibrary, strWords, kShownTracks);
    } catch (const library::SqliteError& error) {
        m_pStatus->setText(tr("The library cannot be read: %1").arg(error.what()));
        return;
    }
    // The model is rebuilt from scratch each time. If a column sort was chosen, the proxy re-sorts
    // the new rows by it.
    m_pModel->removeRows(0, m_pModel->rowCount());
    const QBrush grey = palette().brush(QPalette::Disabled, QPalette::Text);
    for (const library::FoundTrack& track : tracks) {
        QList<QStandardItem*> row;
        for (const std::string* pText :
             {&track.strArtist, &track.strTitle, &track.strDiscId, &track.strKind}) {
            auto* pItem = new QStandardItem(QString::fromStdString(*pText));
            pItem->setData(QString::fromStdString(track.strPath), kPathRole);
            pItem->setData(track.nMissing, kMissingRole);
            if (track.nMissing != library::kPresent) {
                pItem->setForeground(grey);
                pItem->setToolTip(MissingReason(track.nMissing) + QStringLiteral("\n") +
                                  QString::fromStdString(track.strPath));
            } else {
                pItem->setToolTip(QString::fromStdString(track.strPath));
            }
            row.append(pItem);
        }
        m_pModel->appendRow(row);
    }
    // While a scan runs, its progress owns the status line. Exactly kShownTracks rows means the
    // cap was hit: 500 rows read "The first 500 tracks", while 37 rows use the plural form of "%n
    // track(s)".
    if (!IsScanning()) {
        m_pStatus->setText(tracks.size() == static_cast<size_t>(kShownTracks)
                               ? tr("The first %1 tracks").arg(kShownTracks)
                               : tr("%n track(s)", nullptr, static_cast<int>(tracks.size())));
    }
}

// Works for an index in any column, because each cell holds the path and the missing flag. A
// missing track only explains itself on the status line, and nothing is emitted.
void CLibraryWindow::ChooseRow(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    const int nMissing = index.data(kMissingRole).toInt();
    if (nMissing != library::kPresent) {
        m_pStatus->setText(MissingReason(nMissing));
        return;
    }
    emit TrackChosen(index.data(kPathRole).toString());
}

void CLibraryWindow::keyPressEvent(QKeyEvent* pEvent) {
    // Enter in the search box plays the first (or the selected) match.
    if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) &&
        m_pSorted->rowCount() > 0) {
        // The row the user moved to wins. Otherwise the first row in the current sorted order, at
        // column 0, is chosen.
        const QModelIndex current = m_pTable->currentIndex();
        ChooseRow(current.isValid() ? current : m_pSorted->index(0, 0));
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

void CLibraryWindow::AddFolder() {
    if (!m_pLibrary) {
        return;
    }
    // A chooser set for tests replaces the dialog. An empty answer, such as a cancelled dialog
    // gives, adds nothing.
    const QString strFolder = m_folderChooser
                                  ? m_folderChooser()
                                  : QFileDialog::getExistingDirectory(this, tr("Add folder"));
    if (strFolder.isEmpty()) {
        return;
    }
    std::string strError;
    try {
        // There are two failure paths: AddFolder returning false with its message in strError, or
        // a SqliteError. Only a successful add goes on to StartScan, which returns silently if a
        // scan is already running.
        if (!library::AddFolder(*m_pLibrary, strFolder.toStdString(), strError)) {
            m_pStatus->setText(QString::fromStdString(strError));
            return;
        }
    } catch (const library::SqliteError& error) {
        m_pStatus->setText(tr("The folder cannot be added: %1").arg(error.what()));
        return;
    }
    StartScan();
}

void CLibraryWindow::StartScan() {
    // Only one job runs at a time. A set m_pScan is what IsScanning reports, and the scan button
    // stays disabled until OnScanFinished.
    if (!m_pLibrary || IsScanning()) {
        return;
    }
    m_pScanButton->setEnabled(false);
    m_pStatus->setText(tr("Scanning..."));
    // The job gets the database path, not m_pLibrary. Its callbacks only queue calls onto this
    // window, capturing progress, report and error by value so the queued call owns its own
    // copies.
    m_pScan = std::make_unique<CLibraryScanJob>(
        m_strDb,
        [this](const library::ScanProgress& progress) {
            QMetaObject::invokeMethod(
                this, [this, progress] { OnProgress(progress); }, Qt::QueuedConnection);
        },
        [this](const library::ScanReport& report, const std::string& strError) {
            QMetaObject::invokeMethod(
                this, [this, report, strError] { OnScanFinished(report, strError); },
                Qt::QueuedConnection);
        });
}

void CLibraryWindow::OnProgress(const library::ScanProgress& progress) {
    // Does nothing once no job is held, so only a running scan's counts reach the status line.
    if (IsScanning()) {
        m_pStatus->setText(tr("Scanning: %1 files seen, %2 tracks found")
                               .arg(progress.nFilesSeen)
                               .arg(progress.nTracksFound));
    }
}

void CLibraryWindow::OnScanFinished(const library::ScanReport& report,
                                    const std::string& strError) {
    // The job is dropped first so that IsScanning is false and Refresh writes its count. The
    // summary below then replaces that text.
    m_pScan.reset();
    m_pScanButton->setEnabled(true);
    Refresh();
    if (!strError.empty()) {
        m_pStatus->setText(tr("The scan stopped: %1").arg(QString::fromStdString(strError)));
    } else {
        QString strText = tr("%1 tracks found, %2 new or changed, %3 now missing")
                              .arg(report.nTracksFound)
                              .arg(report.nAdded)
                              .arg(report.nNowMissing);
        // The tooltip lists only firstSkips, one per line, while the text shows the full nSkipped
        // count.
        if (report.nSkipped > 0) {
            strText += tr("; %1 files skipped").arg(report.nSkipped);
            QString strWhy;
            for (const library::ScanSkip& skip : report.firstSkips) {
                strWhy += QString::fromStdString(skip.strPath + ": " + skip.strWhy) +
                          QStringLiteral("\n");
            }
            m_pStatus->setToolTip(strWhy.trimmed());
        }
        for (const std::string& strFolder : report.missingFolders) {
            strText += tr("; %1 is not there").arg(QString::fromStdString(strFolder));
        }
        m_pStatus->setText(strText);
    }
    // Emitted after the table has been refreshed, whether the scan completed or stopped with an
    // error.
    emit ScanFinished();
}
