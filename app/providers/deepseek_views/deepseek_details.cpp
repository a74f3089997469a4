/*
 * Shows the extras of one DeepSeek reply and makes their widgets anew on each build(). The data
 * comes from the client's current reply while streaming and from the stored details otherwise;
 * both lead to one metadata record, from which the sources and the truncation note are drawn.
 * section() wraps the thinking and the source list, and m_expanded carries their open state from
 * one build to the next, as the widgets themselves are thrown away.
 */
#include "providers/deepseek_views/deepseek_details.h"

#include "core/appearance/site_text.h"
#include "providers/deepseek.h"
#include "providers/deepseek_reply.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "core/appearance/flow_layout.h"
#include "providers/deepseek_views/source_link.h"
#include "providers/llm_client.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace providers {
namespace {

using core::Json;

// One file sent with the turn: a document symbol and its name.
QWidget *fileChip(const QString &name, QWidget *parent)
{
    auto *chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("deepseekFileChip"));
    chip->setFrameShape(QFrame::StyledPanel);
    chip->setToolTip(name);
    auto *icon = new QLabel(chip);
    const int side = chip->fontMetrics().height();
    icon->setPixmap(chip->style()->standardIcon(QStyle::SP_FileIcon).pixmap(side, side));
    auto *label = new QLabel(name, chip);
    // File names are shown literally; QLabel would otherwise guess whether the text is rich text.
    label->setTextFormat(Qt::PlainText);
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 3, 10, 3);
    layout->setSpacing(4);
    layout->addWidget(icon);
    layout->addWidget(label);
    return chip;
}

core::SiteText *line(const QString &text, QWidget *parent)
{
    auto *label = new core::SiteText(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

DeepseekDetails::DeepseekDetails(QString siteUrl, QPointer<const LlmClient> client, std::optional<Json> details,
                                 bool streaming, QWidget *parent)
    : QWidget(parent)
    , m_siteUrl(std::move(siteUrl))
    , m_client(std::move(client))
    , m_details(std::move(details))
    , m_streaming(streaming)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    build();
}

void DeepseekDetails::build()
{
    // Holding the shared pointer keeps the reply alive while its texts and steps are read below.
    // It stays null for a stored turn, which therefore shows neither thinking nor steps.
    std::shared_ptr<const DeepseekReply> current;
    std::optional<Json> record;
    Json files = Json::array();
    if (m_streaming) {
        // The client may be gone already; the QPointer is then null and the view is built without
        // a reply.
        current = m_client ? m_client->deepseekReply() : nullptr;
        if (current)
            record = current->metadata();
    } else if (m_details) {
        const Json &assistant = core::jsonMember(*m_details, "assistant");
        if (assistant.is_object())
            record = assistant;
        files = core::jsonRows(core::jsonMember(core::jsonMember(*m_details, "user"), "files"));
    }
    const Json sources = Deepseek::sources(record);
    // A missing member or any value but true counts as not truncated.
    const bool truncated = record && core::jsonMember(*record, "truncated") == Json(true);

    // The old content may be the sender of the tap that asked for this build.
    if (m_content) {
        // deleteLater() waits for the event loop, so the old content is hidden now to keep it from
        // showing beside the new. The pointer is cleared so that isEmpty() is right even when the
        // build stops below.
        m_content->hide();
        m_content->deleteLater();
        m_content.clear();
    }
    if (files.empty() && sources.empty() && !current && !truncated)
        return;

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!files.empty())
        column->addWidget(fileChips(files));
    if (current && !current->reasoning().isEmpty()) {
        // Needs no parent here, as the section's body takes ownership.
        auto *thinking = new QLabel(current->reasoning());
        thinking->setObjectName(QStringLiteral("deepseekThinking"));
        thinking->setTextFormat(Qt::PlainText);
        thinking->setWordWrap(true);
        // Selectable text brings the usual copy menu along.
        thinking->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(section(QStringLiteral("thinking"), QStringLiteral("深度思考"), thinking));
    }
    if (current && current->serverStepCount() > 0) {
        column->addWidget(line(QStringLiteral("已执行 %1 个搜索 / 阅读步骤").arg(current->serverStepCount()), content));
    }
    if (!sources.empty()) {
        auto *list = new QWidget;
        auto *entries = new QVBoxLayout(list);
        entries->setContentsMargins(0, 0, 0, 0);
        entries->setSpacing(0);
        for (const Json &source : sources) {
            auto *link = new SourceLink(core::jsonText(source, "title"), core::jsonText(source, "url"), list);
            // The address is copied into the lambda and sent with the signal, so a receiver needs
            // no access to the link, which the next build deletes.
            connect(link, &SourceLink::clicked, this,
                    [this, url = link->url()] { emit sourceActivated(m_siteUrl, url); });
            entries->addWidget(link);
        }
        column->addWidget(section(QStringLiteral("sources"),
                                  QStringLiteral("参考来源 · %1").arg(qsizetype(sources.size())), list));
    }
    if (truncated) {
        auto *note = line(QStringLiteral("本次回复达到长度限制，可继续提问。"), content);
        note->setObjectName(QStringLiteral("deepseekTruncated"));
        column->addWidget(note);
    }
    m_content = content;
    m_layout->addWidget(content);
}

QWidget *DeepseekDetails::fileChips(const Json &files)
{
    // No parent yet: the column's addWidget() in build() gives it one.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("deepseekFiles"));
    auto *flow = new core::FlowLayout(row);
    for (const Json &file : files)
        flow->addWidget(fileChip(core::jsonScalarText(core::jsonMember(file, "name")), row));
    return row;
}

QWidget *DeepseekDetails::section(const QString &key, const QString &title, QWidget *content)
{
    auto *section = new CollapsibleSection(title);
    section->setObjectName(key);
    section->addWidget(content);
    // Restored before the connection is made, so only later changes are written to m_expanded. If
    // the reader opened "sources", the next build finds true under that key and opens the new
    // section; an unknown key starts closed.
    section->setExpanded(m_expanded.value(key, false));
    connect(section, &CollapsibleSection::expandedChanged, this,
            [this, key](bool expanded) { m_expanded.insert(key, expanded); });
    return section;
}

} // namespace providers

#include "moc_deepseek_details.cpp"
