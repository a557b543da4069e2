// CLibraryWindow: the song library in a window of its own beside the player: a search box
// that filters as it is typed, the matching tracks, folders added and scanned in the
// background. It plays nothing itself: a chosen track goes to whoever listens.
#pragma once

#include <memory>
#include <string>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;
class CLibraryScanJob;

namespace library {
class CLibraryDb;
struct ScanProgress;
struct ScanReport;
}  // namespace library

// UI thread only. The library file is opened when the window is made; when it cannot be,
// the window says why and offers nothing else.
class CLibraryWindow : public QWidget {
    Q_OBJECT

public:
    explicit CLibraryWindow(const std::string& strDb, QWidget* pParent = nullptr);
    ~CLibraryWindow() override;

    // At most this many matches are shown.
    static constexpr int kShownTracks = 500;

    // For tests: the folder chooser's answer instead of showing it.
    void SetFolderChooser(std::function<QString()> chooser) {
        m_folderChooser = std::move(chooser);
    }
    QLineEdit* SearchBox() const { return m_pSearch; }
    QTableView* Table() const { return m_pTable; }
    QLabel* Status() const { return m_pStatus; }
    bool IsScanning() const { return m_pScan != nullptr; }

    void StartScan();
    void AddFolder();
    // Searches again for what the box holds.
    void Refresh();

signals:
    // Double-click or Enter on a track that is there.
    void TrackChosen(const QString& strPath);
    // A scan ended (after the table was refreshed).
    void ScanFinished();

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void ChooseRow(const QModelIndex& index);
    void OnProgress(const library::ScanProgress& progress);
    void OnScanFinished(const library::ScanReport& report, const std::string& strError);

    std::string m_strDb;
    std::unique_ptr<library::CLibraryDb> m_pLibrary;
    std::unique_ptr<CLibraryScanJob> m_pScan;
    std::function<QString()> m_folderChooser;

    QLineEdit* m_pSearch = nullptr;
    QTableView* m_pTable = nullptr;
    QStandardItemModel* m_pModel = nullptr;
    QSortFilterProxyModel* m_pSorted = nullptr;
    QPushButton* m_pAddFolder = nullptr;
    QPushButton* m_pScanButton = nullptr;
    QLabel* m_pStatus = nullptr;
};
