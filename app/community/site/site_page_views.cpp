/*
 * Builds the small widgets the community page's views share: a heading that adapts to its width, a
 * selectable pill, a centred text for empty lists and the search field. The heading fills its
 * labels through one setter and works out its arrangement again on each resize. The search field
 * and SitePageState keep one text between them: keystrokes go to searchChanged(), and the state's
 * own changes come back through searchTextSet.
 */
#include "community/site/site_page_views.h"

#include "community/site/site_page_state.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text_scale.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_theme_follower.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>

namespace community {

namespace {

// Multiplied by the text scale before it is compared, unlike the other widths: at scale 1.5 the
// action needs 810 pixels to stay beside the title.
constexpr int kActionBesideWidth = 540;
constexpr int kLargeTitleWidth = 700;
constexpr int kRoomyWidth = 650;
constexpr int kSearchWidth = 340;

} // namespace

QStringList siteSerifFamilies()
{
    return {QStringLiteral("Songti SC"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("serif")};
}

// The labels start empty and get their words from setTexts(), so later changes take the same path.
// place() comes last because it uses the title, its row and the layout. A given action becomes a
// child of the heading once the row joins the column; it may be null.
SitePageHeading::SitePageHeading(const QString &title, const QString &subtitle, const QString &kicker,
                                 QWidget *action, QWidget *parent)
    : QWidget(parent), m_action(action)
{
    setObjectName(QStringLiteral("site-page-heading"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_kicker = site_shell::givenLabel(QString(), site_shell::SiteLabel::Tone::Accent, 12, QFont::DemiBold);
    QFont spaced = m_kicker->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
    m_kicker->setFont(spaced);
    column->addWidget(m_kicker);
    m_titleRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_titleRow->setSpacing(14);
    m_title = site_shell::givenLabel(QString(), site_shell::SiteLabel::Tone::Ink, 28, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("site-page-heading-title"));
    QFont serif = m_title->font();
    serif.setFamilies(siteSerifFamilies());
    m_title->setFont(serif);
    m_titleRow->addWidget(m_title, 1);
    if (m_action)
        m_titleRow->addWidget(m_action, 0, Qt::AlignVCenter);
    column->addLayout(m_titleRow);
    m_subtitle = site_shell::givenLabel(QString(), site_shell::SiteLabel::Tone::Muted, 15);
    column->addWidget(m_subtitle);
    setTexts(title, subtitle, kicker);
    place();
}

void SitePageHeading::setTexts(const QString &title, const QString &subtitle, const QString &kicker)
{
    m_kicker->setSourceText(kicker);
    // A hidden label takes neither height nor spacing in the column, so an empty kicker leaves no
    // gap above the title.
    m_kicker->setVisible(!kicker.isEmpty());
    m_title->setSourceText(title);
    m_subtitle->setSourceText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void SitePageHeading::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void SitePageHeading::place()
{
    const int available = width();
    QFont font = m_title->font();
    font.setPixelSize(available >= kLargeTitleWidth ? 38 : 28);
    m_title->setFont(font);
    const int room = available >= kRoomyWidth ? 12 : 4;
    layout()->setContentsMargins(0, room, 0, room);
    const bool beside = available >= kActionBesideWidth * core::siteTextScale(this);
    // Resizes that stay on the same side of the threshold leave the row alone. m_placed lets the
    // first call through, when m_beside does not yet describe the row.
    if (m_placed && beside == m_beside)
        return;
    m_placed = true;
    m_beside = beside;
    m_titleRow->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Stacked, the action keeps its own width at the left instead of stretching across the column.
    if (m_action)
        m_titleRow->setAlignment(m_action, beside ? Qt::AlignVCenter : Qt::AlignLeft);
}

SitePill::SitePill(const QString &label, bool selected, std::function<void()> onTap, QWidget *parent)
    : QPushButton(label, parent), m_selected(selected)
{
    // The chip look of the site's style sheet, which follows the theme.
    setProperty("siteVariant", QStringLiteral("chip"));
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    setChecked(selected);
    // The button is checkable, so a click has already flipped its checked state when onTap runs.
    connect(this, &QPushButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

void SitePill::setSelected(bool selected)
{
    m_selected = selected;
    // Emits toggled but not clicked, so selecting from code does not run onTap.
    setChecked(selected);
}

QWidget *siteEmptyText(const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("site-empty"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 32, 24, 32);
    // Created without a parent; adding it to the column makes it a child of the box.
    auto *label = site_shell::givenLabel(QString(), site_shell::SiteLabel::Tone::Muted, 15);
    label->setObjectName(QStringLiteral("site-empty-text"));
    label->setSourceText(text);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return box;
}

QLineEdit *siteSearchBox(SitePageState &page, const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("site-search"));
    field->setFixedWidth(kSearchWidth);
    field->setPlaceholderText(hint);
    field->setClearButtonEnabled(false);
    QAction *icon = field->addAction(QIcon(), QLineEdit::LeadingPosition);
    auto tint = [field, icon] {
        icon->setIcon(site_shell::siteIconFor(field, QStringLiteral("search"), 16, core::SitePalette::of(field).muted()));
    };
    tint();
    new site_shell::SiteThemeFollower(field, tint);
    field->setText(page.searchText());
    // textEdited fires for the user's typing but not for setText(), so text coming from the state
    // is not sent back to it. With the page as context, the connection ends when the page is
    // destroyed.
    QObject::connect(field, &QLineEdit::textEdited, &page, [&page](const QString &text) { page.searchChanged(text); });
    QObject::connect(&page, &SitePageState::searchTextSet, field, [field](const QString &text) {
        // Setting an equal text would still move the cursor to the end and drop the undo history.
        if (field->text() != text)
            field->setText(text);
    });
    return field;
}

} // namespace community

#include "moc_site_page_views.cpp"
