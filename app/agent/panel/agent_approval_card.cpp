/*
 * Builds the card that asks the user to allow or decline one tool call. The constructor lays out
 * everything from the approval it is given, adding a picture for image uploads and a draft button
 * for publications, and keeps no reference to that approval. The buttons only emit answered or
 * navigate; acting on the answer and removing the card are left to whoever listens.
 */
#include "agent/panel/agent_approval_card.h"

#include "agent/panel/agent_event_rows.h"
#include "core/appearance/locale_controller.h"
#include "core/json.h"
#include "core/uri_components.h"
#include "site_shell/site_buttons.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace agent {
namespace {

// The preview image decoded at kImageDecodeHeight pixels, or a null image when it cannot be read.
QImage previewImage(const QString &path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && size.height() > 0) {
        // Scaling is set before read, so a format that supports it need not be decoded at full
        // size. The extra 1 makes up for the integer division, so that height stays the limiting
        // side: 1000x700 gives a box of 343x240 and an image of 342x240. Smaller pictures are
        // enlarged to the same height.
        reader.setScaledSize(size.scaled(QSize(size.width() * AgentApprovalCard::kImageDecodeHeight / size.height() + 1,
                                               AgentApprovalCard::kImageDecodeHeight),
                                         Qt::KeepAspectRatio));
    }
    return reader.read();
}

QWidget *imageRow(const AgentApproval &approval, QWidget *parent)
{
    const QImage image = previewImage(core::jsonText(approval.arguments, "previewPath"));
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("agent-approval-image"));
    if (image.isNull()) {
        label->setText(core::siteTranslate(parent, "图片暂不可用"));
        return label;
    }
    const qreal ratio = parent->devicePixelRatioF();
    // Scaled in device pixels, then tagged with the ratio: at a ratio of 2 the pixmap is 240
    // pixels high and still takes 120 logical pixels. The width bound of 4000 only matters for
    // extremely wide pictures.
    QPixmap pixmap = QPixmap::fromImage(image.scaled(QSize(int(4000 * ratio), int(AgentApprovalCard::kImageHeight * ratio)),
                                                     Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    label->setFixedHeight(AgentApprovalCard::kImageHeight);
    return label;
}

} // namespace

AgentApprovalCard::AgentApprovalCard(const AgentApproval &approval, QWidget *parent)
    : core::SiteCard(nullptr, kPadding, parent)
{
    setObjectName(QStringLiteral("agent-approval"));
    auto *inside = new QWidget;
    auto *layout = new QVBoxLayout(inside);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *summary = new QLabel(core::siteTranslate(this, approval.summary), inside);
    summary->setObjectName(QStringLiteral("agent-approval-summary"));
    summary->setWordWrap(true);
    QFont semibold = summary->font();
    semibold.setWeight(QFont::DemiBold);
    summary->setFont(semibold);
    layout->addWidget(summary);
    auto *name = new QLabel(approval.name, inside);
    name->setObjectName(QStringLiteral("agent-approval-name"));
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);

    const core::Json &arguments = approval.arguments;
    // The picture appears only when the tool, the image type and a textual previewPath all fit;
    // otherwise the arguments below are the only account of the upload.
    if (approval.name == u"attachment_upload" && core::jsonText(arguments, "mime").startsWith(u"image/")
        && core::jsonMember(arguments, "previewPath").is_string()) {
        layout->addWidget(imageRow(approval, inside));
    }

    auto *json = new QLabel(agentIndentedJson(arguments));
    json->setObjectName(QStringLiteral("agent-approval-arguments"));
    // Plain text keeps markup inside an argument visible as typed; the label's automatic format
    // could render it as rich text and hide part of what is being approved.
    json->setTextFormat(Qt::PlainText);
    json->setWordWrap(true);
    json->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *box = new QScrollArea(inside);
    box->setWidgetResizable(true);
    box->setWidget(json);
    box->setMaximumHeight(kArgumentsMaxHeight);
    layout->addWidget(box);

    if (approval.name == u"article_publish") {
        auto *preview = new QPushButton(core::siteTranslate(this, "预览文章草稿"), inside);
        preview->setObjectName(QStringLiteral("agent-approval-preview"));
        preview->setProperty("siteVariant", QStringLiteral("text"));
        // The path is worked out now and captured by value, because the approval is a reference
        // that may be gone by the time of the click.
        connect(preview, &QPushButton::clicked, this, [this, path = editorPath(approval)] { emit navigate(path); });
        layout->addWidget(preview, 0, Qt::AlignLeft);
    }

    auto *answers = new QHBoxLayout;
    answers->addStretch(1);
    auto *decline = site_shell::siteButton(core::siteTranslate(this, "拒绝"), "agent-approval-decline", "outlined", inside);
    connect(decline, &QPushButton::clicked, this, [this] { emit answered(false); });
    answers->addWidget(decline);
    auto *allow = site_shell::siteButton(core::siteTranslate(this, "允许此次操作"), "agent-approval-allow", nullptr, inside);
    allow->setDefault(true);
    connect(allow, &QPushButton::clicked, this, [this] { emit answered(true); });
    answers->addWidget(allow);
    layout->addLayout(answers);
    setChild(inside);
}

QString AgentApprovalCard::editorPath(const AgentApproval &approval)
{
    const core::Json &id = core::jsonMember(approval.arguments, "id");
    // A string id "42" gives "/editor?id=42"; a missing id, an empty one or the number 42 gives
    // plain "/editor".
    if (id.is_string() && !id.get<std::string>().empty())
        return QStringLiteral("/editor?id=") + core::uriComponent(core::fromUtf8(id.get<std::string>()));
    return QStringLiteral("/editor");
}

} // namespace agent

#include "moc_agent_approval_card.cpp"
