#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace site_shell {
class SiteResponsiveGrid;
}

namespace pixel {

class PixelPage;

// The community gallery: newest or most liked works, or one's own, a page at a time, with
// likes, share links, and editing and deleting of one's own works. Follows the session.
class PixelGalleryPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PixelGalleryPanel(PixelPage &page, QWidget *parent = nullptr);
    void refresh();

    site_shell::SiteResponsiveGrid *grid() const { return m_grid; }
    // 1 column below 520, 2 below 900, else 3.
    static int columnsFor(qreal width);

private:
    QWidget *card(const core::Json &work);

    PixelPage &m_page;
    QPushButton *m_latest = nullptr;
    QPushButton *m_hot = nullptr;
    QPushButton *m_mine = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_empty = nullptr;
    site_shell::SiteResponsiveGrid *m_grid = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QLabel *m_pageText = nullptr;
    // What the grid shows, to rebuild it only when it changes.
    std::string m_shownItems;
    bool m_shownBusy = false;
};

// Whether work was made by the signed-in account of page.
bool isOwnWork(const PixelPage &page, const core::Json &work);

// Opens the preview dialog of one work, fetched in full first; completes once it shows.
QCoro::Task<void> previewWork(PixelPage &page, core::Json work);
// Copies the work's share link and records the share for a signed-in user.
QCoro::Task<void> shareWork(PixelPage &page, core::Json work);
// Deletes one of the user's works once they confirm.
QCoro::Task<void> deleteOwnWork(PixelPage &page, core::Json work);

} // namespace pixel
