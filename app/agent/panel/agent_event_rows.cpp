/*
 * Builds the widget for one timeline entry, choosing by its type between an expandable diff or
 * tool row, a muted paragraph and a bubble. Rows are snapshots: expansion, the busy state and
 * translations are read while building, and clicks go back through callbacks in the context, so a
 * change of these shows only in a newly built row. The exception is setAgentReplyText, which
 * replaces the text of an existing rich reply in place. Callbacks, keys and entries are copied
 * into the click handlers, since the context and entry references need not outlive the build.
 */
#include "agent/panel/agent_event_rows.h"

#include "agent/panel/agent_timeline.h"
#include "articles/native_rich_text.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/style_icon.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/json.h"
#include "site_shell/elided_label.h"
#include "site_shell/site_labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace agent {
namespace {

constexpr int kBubbleRadius = 14;
constexpr int kBubblePadding = 12;
// The icon's side in logical pixels. diffRow derives the indent of its body from it as well, so
// changing it moves both.
constexpr int kMarkSize = 18;

bool isEntryType(const AgentEvent &entry, const char *type)
{
    return entry.type() == QLatin1String(type);
}

QFont smallFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The rounded box around a reply, a task or an error.
class AgentBubble : public QWidget
{
public:
    AgentBubble(bool ownMessage, QWidget *parent)
        : QWidget(parent)
        , m_own(ownMessage)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(kBubblePadding, kBubblePadding, kBubblePadding, kBubblePadding);
        layout->setSpacing(8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_own ? ownColour() : palette().color(QPalette::AlternateBase));
        painter.drawRoundedRect(QRectF(rect()), kBubbleRadius, kBubbleRadius);
    }

private:
    // A tint of the accent over the page, so that the text colour reads on it in either theme.
    QColor ownColour() const
    {
        const QColor base = palette().color(QPalette::Base);
        const QColor accent = palette().color(QPalette::Highlight);
        // Goes 28 percent of the way from the page colour to the accent, for each channel: from
        // 255 to 55 gives 255 - 56 = 199. The signed ints matter, as the difference is often
        // negative.
        const auto mix = [](int from, int to) { return from + (to - from) * 28 / 100; };
        return QColor(mix(base.red(), accent.red()), mix(base.green(), accent.green()), mix(base.blue(), accent.blue()));
    }

    bool m_own;
};

// A row with a clickable heading and a body shown only while the row is expanded.
QWidget *expandableRow(const QString &key, const QIcon &icon, QWidget *heading, QWidget *body,
                       const AgentEventRowContext &context, QWidget *parent)
{
    // Takes over heading and body, which callers create without a parent: both join the row,
    // except that the body of a collapsed row is deleted below. Callers must not use the body
    // afterwards. Without a set of expanded keys the row is collapsed.
    const bool expanded = context.expanded && context.expanded->contains(key);
    auto *row = new QWidget(parent);
    row->setObjectName(key);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(6);
    auto *top = new QHBoxLayout;
    auto *mark = new QLabel(row);
    mark->setPixmap(icon.pixmap(kMarkSize, kMarkSize));
    mark->setFixedSize(kMarkSize, kMarkSize);
    top->addWidget(mark, 0, Qt::AlignTop);
    heading->setParent(row);
    top->addWidget(heading, 1);
    auto *toggle = new QToolButton(row);
    toggle->setObjectName(QStringLiteral("agent-row-toggle"));
    toggle->setAutoRaise(true);
    toggle->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
    // The button does not open the row itself; it only reports the key, and the row has to be
    // built again with that key in the expanded set.
    QObject::connect(toggle, &QToolButton::clicked, row, [toggle = context.toggle, key] {
        if (toggle)
            toggle(key);
    });
    top->addWidget(toggle, 0, Qt::AlignTop);
    layout->addLayout(top);
    if (expanded) {
        body->setParent(row);
        layout->addWidget(body);
    } else {
        delete body;
    }
    return row;
}

QWidget *diffRow(const AgentEvent &entry, const AgentEventRowContext &context, QWidget *parent)
{
    auto *title = site_shell::selectableLabel(entry.text(), nullptr);
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(kMarkSize + 6, 0, 0, 0);
    // Undo is offered only for a change that names its article, and is disabled if the agent was
    // busy when the row was built.
    if (entry.data().contains("articleId")) {
        auto *undo = new QPushButton(core::styleIcon(parent, QStyle::SP_ArrowBack),
                                     core::siteTranslate(parent, "撤销草稿修改"), body);
        undo->setObjectName(QStringLiteral("agent-undo-article"));
        undo->setProperty("siteVariant", QStringLiteral("text"));
        undo->setEnabled(!context.busy);
        QObject::connect(undo, &QPushButton::clicked, body, [undoArticle = context.undoArticle, entry] {
            if (undoArticle)
                undoArticle(entry);
        });
        layout->addWidget(undo, 0, Qt::AlignLeft);
    }
    // U+2212 MINUS SIGN: the same width as the plus.
    layout->addWidget(site_shell::selectableLabel(QStringLiteral("\u2212 ") + core::jsonText(entry.data(), "before"), body));
    layout->addWidget(site_shell::selectableLabel(QStringLiteral("+ ") + core::jsonText(entry.data(), "after"), body));
    return expandableRow(agentDiffKey(entry), core::styleIcon(parent, QStyle::SP_FileDialogContentsView), title, body,
                         context, parent);
}

QIcon toolMark(const QWidget *widget, AgentToolRow::Mark mark)
{
    switch (mark) {
    case AgentToolRow::Mark::Running:
        return core::styleIcon(widget, QStyle::SP_BrowserReload);
    case AgentToolRow::Mark::Failed:
        return core::styleIcon(widget, QStyle::SP_MessageBoxCritical);
    case AgentToolRow::Mark::Stopped:
        return core::styleIcon(widget, QStyle::SP_MediaStop);
    case AgentToolRow::Mark::Done:
        // Leaves the switch for the shared return below, so a value outside the listed marks would
        // get the same icon as Done.
        break;
    }
    return core::styleIcon(widget, QStyle::SP_DialogApplyButton);
}

QWidget *toolRow(const AgentEvent &entry, const AgentEventRowContext &context, QWidget *parent)
{
    AgentToolRow shown = agentToolRow(entry, context.busy);
    shown.label = core::siteTranslate(parent, shown.label);
    auto *heading = new QWidget;
    auto *layout = new QVBoxLayout(heading);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *title = new site_shell::ElidedLabel(shown.title(), 2, heading);
    title->setObjectName(QStringLiteral("agent-tool-title"));
    layout->addWidget(title);
    auto *status = new QLabel(core::siteTranslate(parent, shown.status), heading);
    status->setObjectName(QStringLiteral("agent-tool-status"));
    status->setFont(smallFont(parent));
    layout->addWidget(status);
    // The data text is made even for a collapsed row, where expandableRow deletes it again.
    auto *body = site_shell::selectableLabel(agentIndentedJson(entry.data()), nullptr);
    body->setObjectName(QStringLiteral("agent-tool-data"));
    return expandableRow(agentToolKey(entry), toolMark(parent, shown.mark), heading, body, context, parent);
}

QWidget *paragraphRow(const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 12);
    auto *label = site_shell::selectableLabel(text, row);
    label->setObjectName(QStringLiteral("agent-paragraph"));
    // Changes a copy of the label's palette, so the muted colour stays with this one label.
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, label->palette().color(QPalette::PlaceholderText));
    label->setPalette(muted);
    layout->addWidget(label);
    return row;
}

QWidget *replyText(const AgentEvent &entry, const AgentEventRowContext &context, QWidget *bubble)
{
    // The rich view resolves every link against the site; without a usable one the reply reads
    // as plain text rather than failing to draw.
    try {
        // Called only to see whether it throws; the result is dropped. Only FormatError leads to
        // the plain text, any other exception passes on to the caller.
        core::endpointUri(context.siteUrl);
    } catch (const core::FormatError &) {
        auto *plain = site_shell::selectableLabel(entry.text(), bubble);
        plain->setObjectName(QStringLiteral("agent-reply-plain"));
        return plain;
    }
    articles::NativeRichTextConfig config;
    config.source = entry.text();
    config.format = QStringLiteral("markdown");
    config.siteUrl = context.siteUrl;
    config.blockRemoteContent = true;
    config.onLink = [openLink = context.openLink](const QString &link) {
        if (openLink)
            openLink(link);
    };
    auto *rich = new articles::NativeRichText(std::move(config), bubble);
    rich->setObjectName(QStringLiteral("agent-reply"));
    return rich;
}

QWidget *bubbleRow(const AgentEvent &entry, const AgentEventRowContext &context, QWidget *parent)
{
    const bool own = isEntryType(entry, "user");
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 12);
    auto *bubble = new AgentBubble(own, row);
    bubble->setObjectName(QStringLiteral("agent-bubble-") + entry.type());
    // The cast relies on AgentBubble's constructor having installed a QVBoxLayout; a different
    // layout there would make it invalid.
    auto *inside = static_cast<QVBoxLayout *>(bubble->layout());
    if (isEntryType(entry, "assistant")) {
        inside->addWidget(replyText(entry, context, bubble));
        // The notice is decided here, at build time, and sits below the reply inside the same
        // bubble.
        if (core::isTrue(core::jsonMember(entry.data(), "interrupted"))) {
            auto *interrupted = new QLabel(core::siteTranslate(parent, "回复已中断"), bubble);
            interrupted->setObjectName(QStringLiteral("agent-interrupted"));
            interrupted->setFont(smallFont(parent));
            inside->addWidget(interrupted);
        }
    } else {
        // The user's own words are shown exactly as written; texts of the other types go through
        // translation first.
        const QString text = own ? entry.text() : core::siteTranslate(parent, entry.text());
        inside->addWidget(site_shell::selectableLabel(text, bubble));
    }
    // The stretch goes before the user's bubble and after the others, so own messages sit at the
    // right and the rest at the left. With factors 1 and 4 the bubble is given about four fifths
    // of the width.
    if (own)
        layout->addStretch(1);
    layout->addWidget(bubble, 4);
    if (!own)
        layout->addStretch(1);
    return row;
}

} // namespace

QString agentToolKey(const AgentEvent &entry)
{
    return QStringLiteral("agent-tool-") + entry.id();
}

QString agentDiffKey(const AgentEvent &entry)
{
    // An entry without an id falls back to its row key; otherwise all such diffs would share the
    // key "agent-diff-" and expand together.
    return QStringLiteral("agent-diff-") + (entry.id().isEmpty() ? agentRowKey(entry) : entry.id());
}

QString agentIndentedJson(const core::Json &value)
{
    return core::fromUtf8(value.dump(2, ' ', false, core::Json::error_handler_t::replace));
}

bool setAgentReplyText(QWidget *row, const AgentEvent &entry)
{
    if (!isEntryType(entry, "assistant"))
        return false;
    // Finds only the rich view: a reply drawn as "agent-reply-plain" or as a commentary paragraph
    // has no such child. False then tells the caller that nothing changed and the row must be
    // rebuilt.
    auto *rich = row->findChild<articles::NativeRichText *>(QStringLiteral("agent-reply"));
    if (!rich)
        return false;
    // Starts from the view's present config, so the site address, link callback and blocking of
    // remote content survive the new text. The interrupted notice is not touched; a reply that
    // becomes interrupted needs a new row.
    articles::NativeRichTextConfig config = rich->config();
    config.source = entry.text();
    rich->setConfig(std::move(config));
    return true;
}

QWidget *buildAgentEventRow(const AgentEvent &entry, const AgentEventRowContext &context, QWidget *parent)
{
    QWidget *row = nullptr;
    // The order decides: a tool entry whose data has kind "commentary" stays a tool row, while an
    // assistant entry with that kind becomes a paragraph. Types not named here, such as "user",
    // end up as bubbles.
    if (isEntryType(entry, "diff"))
        row = diffRow(entry, context, parent);
    else if (isEntryType(entry, "toolStart") || isEntryType(entry, "toolResult"))
        row = toolRow(entry, context, parent);
    else if (isEntryType(entry, "commentary") || core::isText(core::jsonMember(entry.data(), "kind"), "commentary"))
        row = paragraphRow(entry.text(), parent);
    else if (isEntryType(entry, "info"))
        row = paragraphRow(core::siteTranslate(parent, entry.text()), parent);
    else
        row = bubbleRow(entry, context, parent);
    // Set on the outer widget whichever builder made it, so a row can be matched to its entry
    // without knowing its kind.
    row->setProperty("agentRowKey", agentRowKey(entry));
    return row;
}

} // namespace agent
