#pragma once

#include "core/appearance/site_palette.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace site_shell {
class SiteLabel;
}

namespace community {

class PlazaActions;
class PlazaComposer;
class PlazaMessageCard;
class PlazaSidebar;
class SitePageState;
class SitePill;
class SitePager;

// The plaza ("/plaza"): heading, the composer, the message wall with its orders, search, range
// and pages, and the sidebar; two columns from 940 points (times the text scale), one below.
// The composer and the search field are made once and survive every refresh.
class PlazaView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTwoColumnWidth = 940;
    static constexpr int kSidebarWidth = 296;

    PlazaView(SitePageState &page, QWidget *parent = nullptr);
    ~PlazaView() override;

    // Draws the page's current state.
    void refresh();
    // Puts the fixed texts in the interface language, then refreshes.
    void retranslate();
    // Colours of the current theme for what does not follow it by itself.
    void restyle();
    PlazaComposer *composer() const { return m_composer; }
    QLineEdit *searchField() const { return m_search; }
    PlazaSidebar *sidebar() const { return m_sidebar; }
    bool twoColumns() const { return m_twoColumns; }
    // Any width: the view changes to one column rather than hold its column wide.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildMessageColumn();
    void placeColumns();
    // The title's size, the chip beside it and the room above them follow the window's width.
    void placeHeader();
    void openReply(const class QString &id, const class QString &name);

    SitePageState &m_page;
    std::unique_ptr<PlazaActions> m_actions;
    QGridLayout *m_body = nullptr;
    QWidget *m_header = nullptr;
    site_shell::SiteLabel *m_title = nullptr;
    QPushButton *m_wallChip = nullptr;
    site_shell::SiteLabel *m_intro = nullptr;
    site_shell::SiteLabel *m_wallTitle = nullptr;
    PlazaComposer *m_composer = nullptr;
    PlazaSidebar *m_sidebar = nullptr;
    QWidget *m_messages = nullptr;
    site_shell::SiteLabel *m_count = nullptr;
    QPushButton *m_refresh = nullptr;
    QWidget *m_filters = nullptr;
    QList<SitePill *> m_pills;
    QLineEdit *m_search = nullptr;
    QPushButton *m_clear = nullptr;
    site_shell::SiteLabel *m_range = nullptr;
    site_shell::SiteLabel *m_pageLine = nullptr;
    QVBoxLayout *m_cards = nullptr;
    // The look the cards were built in, and each card shown with its key.
    struct CardLook
    {
        core::SitePalette palette;
        QString language;
        double textScale = 1;
        bool operator==(const CardLook &) const = default;
    };
    std::optional<CardLook> m_cardLook;
    QList<std::pair<QString, QPointer<PlazaMessageCard>>> m_shownCards;
    SitePager *m_pager = nullptr;
    bool m_twoColumns = true;
    bool m_placed = false;
};

} // namespace community
