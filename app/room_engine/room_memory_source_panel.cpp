/*
 * Shows a signed-in user where the room's memories come from and offers local, merged or cloud
 * data. The constructor builds the widgets once; refresh then copies the workspace's state into
 * them, at the start, on each changed signal, and when the palette or style changes. Clicks do not
 * touch the widgets: choose and reread start detached workspace tasks, and what these change
 * becomes visible through refresh. The controller is held by reference and must outlive the panel.
 */
#include "room_engine/room_memory_source_panel.h"

#include "core/account.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text.h"
#include "core/appearance/site_theme.h"
#include "core/appearance/widget_sheet.h"
#include "core/async.h"
#include "core/failures.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_engine_logging.h"
#include "room_engine/room_workspace.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace room_engine {

namespace {

// mode is what a click passes to RoomWorkspace::chooseMemorySource; the other two are the button's
// lines. The table's order is the order of the buttons on the card.
struct Option
{
    const char *mode;
    const char *title;
    const char *description;
};

const Option kOptions[] = {
    {"local", "使用本地数据", "在此设备使用本地记忆。云端原有记忆保留，新记忆不上传。"},
    {"merge", "合并本地与云端数据", "将本地记忆导入当前账号，保留云端记忆并去重，其他设备也能使用。"},
    {"cloud", "使用云端数据", "继续使用账号已有记忆，本地原件保留，不导入。"},
};

// A push button whose face is one or more lines that follow the interface language; its size is
// that of its lines, so long descriptions wrap instead of widening the card.
class LinesButton : public QPushButton
{
public:
    LinesButton(const QString &variant, QWidget *parent) : QPushButton(parent)
    {
        setProperty("siteVariant", variant);
        setCursor(Qt::PointingHandCursor);
        auto *lines = new QVBoxLayout(this);
        // The theme pads buttons by 10 and 20; the lines take that space themselves.
        lines->setContentsMargins(variant == u"text" ? 12 : 20, 10, variant == u"text" ? 12 : 20, 10);
        lines->setSpacing(2);
    }

    core::SiteText *addLine(const QString &text)
    {
        auto *line = new core::SiteText(text, this);
        line->setWordWrap(true);
        // Lets a press or hover on the text act on the button beneath it.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout()->addWidget(line);
        return line;
    }

    // QPushButton derives its hints from its own text and icon, and this button sets neither.
    // Without the overrides the layout would give it too little room for its lines.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
};

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Scales the font the widget has now, so a second call shrinks it again: 10 points become 8.6,
// then about 7.4. That is why it belongs in the constructor and not in refresh.
void setSmall(QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.86);
    widget->setFont(font);
}

// The text colour while enabled, and the theme's disabled colour otherwise. A style sheet rather
// than the palette: the application's style sheet draws labels inside buttons in the button's
// colour whatever their palette says.
void setColor(QWidget *widget, const QColor &color, const QColor &disabled)
{
    // HexArgb keeps the alpha of a translucent colour, which the default name format would drop.
    const QString sheet = QStringLiteral("QLabel { color: %1; } QLabel:disabled { color: %2; }")
                              .arg(color.name(QColor::HexArgb), disabled.name(QColor::HexArgb));
    // Every new sheet re-polishes the widget; the card refreshes on each workspace change.
    core::setStyleSheetIfChanged(widget, sheet);
}

} // namespace

// m_content, m_choice and m_errorRow are parents of widgets that come later in the list. Members
// are initialized in the order of their declaration, so the class must declare these three before
// their children.
RoomMemorySourcePanel::RoomMemorySourcePanel(RoomController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_content(new QWidget(this))
    , m_source(plainLabel(m_content))
    , m_location(plainLabel(m_content))
    , m_choice(new QWidget(m_content))
    , m_divider(new QWidget(m_choice))
    , m_heading(new core::SiteText(QStringLiteral("登录后，如何使用这台设备的记忆？"), m_choice))
    , m_counts(plainLabel(m_choice))
    , m_note(new core::SiteText(
          QStringLiteral("选择仅针对当前账号和此设备；清理应用数据会丢失本地记忆。稍后可通过“重新选择”调整。"), m_choice))
    , m_progressBar(new QProgressBar(m_content))
    , m_progress(plainLabel(m_content))
    , m_errorRow(new QWidget(m_content))
    , m_error(plainLabel(m_errorRow))
{
    auto *chooseAgain = new LinesButton(QStringLiteral("text"), m_content);
    chooseAgain->addLine(QStringLiteral("重新选择"));
    m_chooseAgain = chooseAgain;
    auto *reread = new LinesButton(QStringLiteral("text"), m_errorRow);
    reread->addLine(QStringLiteral("重新读取"));
    m_reread = reread;
    connect(m_chooseAgain, &QPushButton::clicked, this, &RoomMemorySourcePanel::reread);
    connect(m_reread, &QPushButton::clicked, this, &RoomMemorySourcePanel::reread);

    auto *sourceRow = new QHBoxLayout;
    sourceRow->setContentsMargins(0, 0, 0, 0);
    sourceRow->addWidget(m_source, 1);
    sourceRow->addWidget(m_chooseAgain, 0, Qt::AlignVCenter);
    setSmall(m_location);

    m_divider->setFixedHeight(1);
    // The divider is a bare widget that paints nothing by itself; this fills it with its Window
    // colour, which refresh sets.
    m_divider->setAutoFillBackground(true);
    QFont headingFont = m_heading->font();
    headingFont.setBold(true);
    m_heading->setFont(headingFont);
    m_heading->setWordWrap(true);
    m_note->setWordWrap(true);
    setSmall(m_note);
    auto *choice = new QVBoxLayout(m_choice);
    choice->setContentsMargins(0, 4, 0, 0);
    choice->setSpacing(8);
    choice->addWidget(m_divider);
    choice->addWidget(m_heading);
    choice->addWidget(m_counts);
    for (const Option &option : kOptions) {
        auto *button = new LinesButton(QStringLiteral("outlined"), m_choice);
        QFont titleFont = button->addLine(QString::fromUtf8(option.title))->font();
        titleFont.setBold(true);
        // Item 0 is the title because it was added first. A line added before it would turn bold
        // in its place.
        button->layout()->itemAt(0)->widget()->setFont(titleFont);
        setSmall(button->addLine(QString::fromUtf8(option.description)));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The lambda captures this copy by value, as it runs long after the loop has ended.
        const QString mode = QString::fromLatin1(option.mode);
        connect(button, &QPushButton::clicked, this, [this, mode] { choose(mode); });
        choice->addWidget(button);
        m_options.append(button);
    }
    choice->addWidget(m_note);

    // An equal minimum and maximum of 0 makes Qt show a moving busy bar, as no percentage is
    // known.
    m_progressBar->setRange(0, 0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setMaximumHeight(4);

    auto *errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addWidget(m_error, 1);
    errorRow->addWidget(m_reread, 0, Qt::AlignVCenter);

    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    content->addLayout(sourceRow);
    content->addWidget(m_location);
    content->addWidget(m_choice);
    content->addWidget(m_progressBar);
    content->addWidget(m_progress);
    content->addWidget(m_errorRow);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);

    // The signal reports only later changes, so the first state has to be fetched by the direct
    // call that follows.
    connect(&m_controller.workspace(), &RoomWorkspace::changed, this, &RoomMemorySourcePanel::refresh);
    refresh();
}

// The colours that refresh applies are computed from the palette and would stay stale after a
// theme switch. refresh sets palettes and style sheets on child widgets only, so it does not
// trigger this handler again.
void RoomMemorySourcePanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

void RoomMemorySourcePanel::refresh()
{
    const RoomWorkspace &workspace = m_controller.workspace();
    const bool signedIn = m_controller.account().has_value();
    m_content->setVisible(signedIn);
    // The hidden widgets keep their old texts while signed out; the next refresh with an account
    // rewrites them.
    if (!signedIn)
        return;

    // Either state locks the options and both text buttons, so no second choice or check can be
    // started from the card while one is running.
    const bool busy = workspace.memoryChoiceBusy() || workspace.memoryChoiceLoading();
    // Any source other than "local" is shown as cloud data.
    const bool local = workspace.memorySource() == u"local";
    m_source->setText(QStringLiteral("当前记忆来源：") + (local ? QStringLiteral("本地数据") : QStringLiteral("云端数据")));
    m_location->setText(workspace.memoryLocationText());
    m_chooseAgain->setEnabled(!busy);

    m_choice->setVisible(workspace.memoryChoiceRequired());
    // No value means that the count has not been read, which gets its own wording; a known count
    // of zero is shown as 0.
    const std::optional<qint64> cloud = workspace.cloudMemoryCount();
    m_counts->setText(QStringLiteral("登录前的访客记忆 %1 条 · 当前账号的本地记忆 %2 条 · 云端记忆 ")
                          .arg(workspace.guestMemories().size())
                          .arg(workspace.localMemories().size())
                      + (cloud ? QString::number(*cloud) : QStringLiteral("待读取")));
    for (QPushButton *option : std::as_const(m_options))
        option->setEnabled(!busy);

    m_progressBar->setVisible(busy);
    m_progress->setText(workspace.memoryChoiceProgress());
    // An empty text hides the label, so that it takes no space in the layout; the error row works
    // the same way.
    m_progress->setVisible(!workspace.memoryChoiceProgress().isEmpty());
    m_error->setText(workspace.memoryChoiceError());
    m_errorRow->setVisible(!workspace.memoryChoiceError().isEmpty());
    m_reread->setEnabled(!busy);

    const core::SitePalette palette = core::SitePalette::of(this);
    const core::SiteTheme theme = core::siteTheme(palette);
    setColor(m_location, palette.muted(), theme.disabled);
    setColor(m_note, palette.muted(), theme.disabled);
    setColor(m_error, theme.colorScheme.error, theme.disabled);
    // The colour goes on the line inside the button. Each of these buttons has a single line, so
    // the first label found is the right one.
    for (QPushButton *textButton : {m_chooseAgain, m_reread})
        setColor(textButton->findChild<QLabel *>(), palette.accent(), theme.disabled);
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, palette.line());
    m_divider->setPalette(line);
}

void RoomMemorySourcePanel::reread()
{
    // The handler captures nothing from the panel, so it stays valid if the task fails after the
    // panel is gone.
    core::runDetached(m_controller.workspace().refreshMemoryChoice(true), [](std::exception_ptr failure) {
        core::logFailure(lcRoomEngine(), QtWarningMsg, "memory choice not checked", failure);
    });
}

void RoomMemorySourcePanel::choose(const QString &mode)
{
    // The card's error line shows what went wrong.
    core::runDetached(m_controller.workspace().chooseMemorySource(mode), [](std::exception_ptr failure) {
        // Logged at debug level only, where reread logs a warning.
        core::logFailure(lcRoomEngine(), QtDebugMsg, "memory source not chosen", failure);
    });
}

} // namespace room_engine

#include "moc_room_memory_source_panel.cpp"
