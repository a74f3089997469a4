/*
 * Builds the live preview inside a site card and moves its single article view between two places:
 * directly in the card's column, or inside a scroll area of limited height. The constructor sets
 * up the unboxed arrangement, and setBoxed reparents the view when the mode changes. setValue
 * stores the new value, hands the view a config built from it, and uses the same value to decide
 * whether the empty line shows.
 */
#include "articles/editor/editor_preview_card.h"

#include "articles/native_rich_text.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_label.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace articles {

namespace {

constexpr int kBoxHeight = 760;

// As tall as the article, up to the box's limit.
class PreviewBox final : public QScrollArea
{
public:
    QSize sizeHint() const override
    {
        QWidget *article = widget();
        if (!article)
            return QScrollArea::sizeHint();
        // The article's height depends on the width it wraps at, so a viewport without width falls
        // back to the base hint's. An article 400 high at that width gives a box of 400, one 1200
        // high gives 760.
        const int width = viewport()->width() > 0 ? viewport()->width() : QScrollArea::sizeHint().width();
        return {QScrollArea::sizeHint().width(), std::min(kBoxHeight, article->heightForWidth(width))};
    }
};

NativeRichTextConfig richTextConfig(const EditorPreviewValue &value, const std::function<void(const QString &)> &onLink)
{
    NativeRichTextConfig config;
    config.source = value.content;
    config.format = value.format;
    config.siteUrl = value.site;
    config.anchor = QString();
    config.showOutline = false;
    config.onLink = onLink;
    // Only the optional is tested: a cookie that is present but empty still adds the header.
    if (value.cookie)
        config.headers = QMap<QString, QString>{{QStringLiteral("Cookie"), *value.cookie}};
    return config;
}

} // namespace

EditorPreviewCard::EditorPreviewCard(EditorPreviewValue value, std::function<void(const QString &link)> onLink,
                                     QWidget *parent)
    : QWidget(parent), m_value(std::move(value)), m_onLink(std::move(onLink))
{
    setObjectName(QStringLiteral("editor-preview"));
    auto *content = new QWidget;
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);

    auto *heading = new QWidget;
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new site_shell::SiteIcon(QStringLiteral("eye"), 18));
    row->addWidget(new site_shell::SiteLabel(QStringLiteral("预览"), site_shell::SiteLabel::Tone::Ink, 15, QFont::DemiBold));
    row->addStretch(1);
    m_layout->addWidget(heading);

    m_sync = new site_shell::SiteLabel(core::siteTr(this, QStringLiteral("nativeEditorPreviewSync")),
                                       site_shell::SiteLabel::Tone::Muted, 12);
    m_sync->setObjectName(QStringLiteral("editor-preview-sync"));
    m_sync->setWordWrap(true);
    m_layout->addWidget(m_sync);

    // The wrapper reads m_onLink when a link is followed and skips an empty function, which would
    // throw if called.
    m_richText = new NativeRichText(richTextConfig(m_value, [this](const QString &link) {
        if (m_onLink)
            m_onLink(link);
    }));
    m_richText->setObjectName(QStringLiteral("editor-preview-article"));
    m_box = new PreviewBox;
    m_box->setObjectName(QStringLiteral("editor-preview-box"));
    m_box->setWidgetResizable(true);
    m_box->setFrameShape(QFrame::NoFrame);
    m_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_box->setMaximumHeight(kBoxHeight);
    m_box->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    m_box->viewport()->setAutoFillBackground(false);
    m_box->hide();
    m_layout->addWidget(m_box);
    m_layout->addWidget(m_richText);

    m_empty = new site_shell::SiteLabel(core::siteTr(this, QStringLiteral("nativeEditorPreviewEmpty")),
                                        site_shell::SiteLabel::Tone::Muted, 14);
    m_empty->setObjectName(QStringLiteral("editor-preview-empty"));
    m_empty->setWordWrap(true);
    m_layout->addWidget(m_empty);
    m_empty->setVisible(m_value.content.trimmed().isEmpty());

    m_card = new core::SiteCard(content, 18, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);
}

void EditorPreviewCard::setValue(const EditorPreviewValue &value)
{
    // An equal value returns before the view is touched, so repeated updates cost no new render.
    if (value == m_value)
        return;
    m_value = value;
    // The link callback is taken back from the view's current config, because the rest of the
    // config is rebuilt from the value.
    NativeRichTextConfig config = richTextConfig(m_value, m_richText->config().onLink);
    m_richText->setConfig(std::move(config));
    // The box's size hint follows the article's height, so the layout has to be told to ask for it
    // again.
    m_box->updateGeometry();
    m_empty->setVisible(m_value.content.trimmed().isEmpty());
}

void EditorPreviewCard::setBoxed(bool boxed)
{
    if (boxed == m_boxed)
        return;
    m_boxed = boxed;
    if (boxed) {
        // The article leaves the column first, since the scroll area becomes its parent and owner.
        m_layout->removeWidget(m_richText);
        m_box->setWidget(m_richText);
        m_box->show();
    } else {
        // takeWidget hands the article back without deleting it; it has no parent until the layout
        // adopts it below.
        m_box->takeWidget();
        m_box->hide();
        // With the box at index 2, after the heading and the sync line, the article returns to
        // index 3, ahead of the empty line.
        m_layout->insertWidget(m_layout->indexOf(m_box) + 1, m_richText);
    }
    // Changing a widget's parent hides it, so both branches need this, and only after the article
    // has its new parent; shown without one, it would become a window of its own.
    m_richText->show();
}

} // namespace articles

#include "moc_editor_preview_card.cpp"
