#pragma once

#include "core/json.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace room_screens {

class MusicCover;
class MusicLibrary;
class RoomMusic;

// One row of the library list: its cover, title and the line beneath.
class MusicLibraryRow : public QAbstractButton
{
    Q_OBJECT

public:
    MusicLibraryRow(const core::Json &row, QWidget *parent = nullptr);

    const core::Json &row() const { return m_row; }
    MusicCover *cover() const { return m_cover; }
    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    core::Json m_row;
    MusicCover *m_cover;
};

// The lower part of the music sheet: a choice between the site tracks and the music service's
// library, the library's QR sign-in, and its playlists, a playlist or a search, page by page.
// Opens the player's library while it exists and closes it when it goes.
class MusicLibraryPanel : public QWidget
{
    Q_OBJECT

public:
    explicit MusicLibraryPanel(RoomMusic &music, QWidget *parent = nullptr);
    ~MusicLibraryPanel() override;

    // true: the music service's tab; false: the site tracks (the first shown).
    bool isLibraryTab() const { return m_libraryTab; }
    void showLibraryTab(bool library);

private:
    void refresh();
    void refreshSiteTracks();
    void refreshSignedOut();
    void refreshSignedIn();
    void refreshRows();
    void search();

    RoomMusic &m_music;
    MusicLibrary &m_library;
    // The player may go before its sheet has closed.
    QPointer<MusicLibrary> m_libraryAlive;
    bool m_libraryTab = false;

    QPushButton *m_siteChip;
    QPushButton *m_libraryChip;
    QLabel *m_error;
    QStackedWidget *m_pages;
    QListWidget *m_siteTracks;
    // Signed out.
    QWidget *m_signedOut;
    QLabel *m_notice;
    QLabel *m_qrCode;
    QLabel *m_qrStatus;
    QPushButton *m_login;
    QPushButton *m_cancelQr;
    QString m_qrText;
    // Signed in.
    QWidget *m_signedIn;
    MusicCover *m_avatar;
    QLabel *m_nickname;
    QPushButton *m_logout;
    QLineEdit *m_searchField;
    QToolButton *m_searchButton;
    QPushButton *m_playlists;
    QProgressBar *m_busyBar;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rows;
    core::Json m_shownRows;
    QToolButton *m_previousPage;
    QLabel *m_pageNumber;
    QToolButton *m_nextPage;
};

} // namespace room_screens
