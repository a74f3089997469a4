#include "articles/native_code_block.h"

#include "articles/article_clipboard.h"
#include "articles/article_script_worker.h"
#include "articles/rich_text_blocks.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <list>

namespace articles {

namespace {

const QColor kBackground = QColor::fromRgba(0xFF182132);
const QColor kCaptionBar = QColor::fromRgba(0xFF232E43);
const QColor kCaptionInk = QColor::fromRgba(0xFFD2DBEA);
const QColor kCodeInk = QColor::fromRgba(0xFFE7EDF7);
constexpr int kCaptionHeight = 36;
constexpr int kCodePadding = 14;

// Highlighted runs by language and code, the most recently used last.
class HighlightCache
{
public:
    std::shared_ptr<const std::vector<HighlightRun>> find(const QString &key)
    {
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            return nullptr;
        m_order.remove(key);
        m_order.push_back(key);
        return *found;
    }

    void insert(const QString &key, std::shared_ptr<const std::vector<HighlightRun>> runs)
    {
        m_entries.insert(key, std::move(runs));
        m_order.remove(key);
        m_order.push_back(key);
        while (m_order.size() > 256) {
            m_entries.remove(m_order.front());
            m_order.pop_front();
        }
    }

private:
    QHash<QString, std::shared_ptr<const std::vector<HighlightRun>>> m_entries;
    std::list<QString> m_order;
};

HighlightCache &cache()
{
    static HighlightCache instance;
    return instance;
}

} // namespace

NativeCodeBlock::NativeCodeBlock(const QString &code, const QString &language, const QString &title, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(kCaptionHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(kCodePadding, 0, 6, 0);
    m_caption = new QLabel(bar);
    m_caption->setFont(articleMonospaceFont(12.8));
    m_button = new QToolButton(bar);
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->setAutoRaise(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setObjectName(QStringLiteral("article-code-copy"));
    connect(m_button, &QToolButton::clicked, this, &NativeCodeBlock::copy);
    m_notice = new QLabel(bar);
    m_notice->hide();
    row->addWidget(m_caption, 1);
    row->addWidget(m_notice);
    row->addWidget(m_button);
    column->addWidget(bar);

    m_strip = new QScrollArea(this);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_strip->setWidgetResizable(false);
    m_strip->viewport()->setAutoFillBackground(false);
    m_codeLabel = new QLabel;
    m_codeLabel->setTextFormat(Qt::RichText);
    m_codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_codeLabel->setFont(articleMonospaceFont(14.08));
    m_codeLabel->setContentsMargins(kCodePadding, 10, kCodePadding, 12);
    m_codeLabel->setAutoFillBackground(false);
    m_codeLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_strip->setWidget(m_codeLabel);
    // The scroll area paints its widget opaque; the block paints its own background.
    m_codeLabel->setAutoFillBackground(false);
    column->addWidget(m_strip);

    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, kCaptionInk);
    colours.setColor(QPalette::ButtonText, kCaptionInk);
    colours.setColor(QPalette::Text, kCodeInk);
    bar->setPalette(colours);
    m_caption->setPalette(colours);
    m_button->setPalette(colours);
    m_notice->setPalette(colours);
    QPalette codeColours = colours;
    codeColours.setColor(QPalette::WindowText, kCodeInk);
    m_codeLabel->setPalette(codeColours);

    setCode(code, language, title);
}

QString NativeCodeBlock::caption() const
{
    if (!m_title.isEmpty())
        return m_title;
    return m_language.isEmpty() ? QStringLiteral("text") : m_language;
}

void NativeCodeBlock::setCode(const QString &code, const QString &language, const QString &title)
{
    m_title = title;
    if (m_runs && code == m_code && language == m_language)
        return refresh();
    m_code = code;
    m_language = language;
    m_copied = false;
    m_runs.reset();
    highlight();
}

void NativeCodeBlock::highlight()
{
    const quint64 request = ++m_request;
    m_highlighted = false;
    m_runs = std::make_shared<const std::vector<HighlightRun>>(plainRuns(m_code));
    const QString name = highlightLanguage(m_language);
    if (!name.isEmpty() && m_code.size() <= kMaxHighlightedCode) {
        const QString key = name + QChar(0) + m_code;
        if (auto cached = cache().find(key)) {
            m_runs = std::move(cached);
            m_highlighted = true;
        } else {
            ArticleScriptWorker::highlight(name, m_code, this, [this, request, key](std::optional<QString> html) {
                if (!html)
                    return;
                auto runs = std::make_shared<const std::vector<HighlightRun>>(highlightRuns(*html));
                cache().insert(key, runs);
                if (request != m_request)
                    return;
                m_runs = std::move(runs);
                m_highlighted = true;
                refresh();
                emit runsChanged();
            });
        }
    }
    refresh();
}

QString NativeCodeBlock::buttonText() const
{
    return core::siteTranslate(this, m_copied ? QStringLiteral("已复制") : QStringLiteral("复制代码"));
}

QString NativeCodeBlock::notice() const
{
    return m_notice->isVisible() || !m_notice->isHidden() ? m_notice->text() : QString();
}

void NativeCodeBlock::refresh()
{
    m_caption->setText(caption());
    m_button->setText(buttonText());
    m_button->setIcon(QIcon::fromTheme(m_copied ? QStringLiteral("object-select") : QStringLiteral("edit-copy")));
    m_codeLabel->setText(highlightedHtml(*m_runs, kCodeInk));
    m_codeLabel->adjustSize();
    updateGeometry();
}

void NativeCodeBlock::copy()
{
    const bool done = writeArticleClipboard(m_code);
    m_copied = done;
    if (done) {
        m_notice->hide();
    } else {
        m_notice->setText(core::siteTranslate(this, QStringLiteral("复制失败，请重试")));
        m_notice->show();
        QTimer::singleShot(4000, m_notice, &QWidget::hide);
    }
    refresh();
}

int NativeCodeBlock::heightForWidth(int width) const
{
    const QSize code = m_codeLabel->sizeHint();
    const int scrollbar = code.width() > width - 2 ? m_strip->horizontalScrollBar()->sizeHint().height() : 0;
    return kCaptionHeight + code.height() + scrollbar + 2;
}

QSize NativeCodeBlock::sizeHint() const
{
    const int width = std::max(200, m_codeLabel->sizeHint().width() + 2);
    return {width, heightForWidth(width)};
}

void NativeCodeBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 10, 10);
    painter.fillPath(outline, kBackground);
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(QRectF(0, 0, width(), kCaptionHeight + 1), kCaptionBar);
    painter.restore();
    painter.setPen(QPen(core::SitePalette::of(this).line(), 1));
    painter.drawPath(outline);
}

void NativeCodeBlock::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace articles
