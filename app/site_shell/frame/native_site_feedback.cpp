/*
 * Builds a card with one row: a painted mark, a wrapping message and, when a retry callback is
 * given, a button that runs it. The content is fixed at construction, apart from the button's
 * text, which follows the site language.
 */
#include "site_shell/frame/native_site_feedback.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace site_shell {

namespace {

// A round mark: "i" for information, "!" for an error.
class FeedbackMark : public QWidget
{
public:
    explicit FeedbackMark(bool error) : m_error(error) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read at each paint, so a repaint after a change of theme picks up the new colours.
        const core::SitePalette palette = core::SitePalette::of(this);
        const QColor colour = m_error ? core::siteTheme(palette).colorScheme.error : palette.accent();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 2));
        // The inset leaves room for the pen: in the 22 pixel square the ellipse runs from 2 to 20,
        // and its 2 pixel line reaches from 1 to 21, inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        QFont font = painter.font();
        font.setPixelSize(13);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, m_error ? QStringLiteral("!") : QStringLiteral("i"));
    }

private:
    bool m_error;
};

} // namespace

NativeSiteFeedback::NativeSiteFeedback(const QString &message, bool error, std::function<void()> retry,
                                       QWidget *parent)
    : core::SiteCard(nullptr, 16, parent), m_error(error)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new FeedbackMark(error), 0, Qt::AlignVCenter);
    auto *text = new SiteLabel(message, SiteLabel::Tone::Ink, 14);
    text->setTranslate(false);
    text->setWordWrap(true);
    m_message = text;
    layout->addWidget(text, 1);
    // An empty callback gives no button, and m_retry stays null.
    if (retry) {
        m_retry = new QPushButton;
        m_retry->setProperty("siteVariant", QStringLiteral("text"));
        // The closure takes the callback over, so it lives as long as the connection; the
        // parameter must not be used after this.
        connect(m_retry, &QPushButton::clicked, this, [retry = std::move(retry)] { retry(); });
        layout->addWidget(m_retry);
        new SiteLanguageFollower(this, [this] { m_retry->setText(core::siteTranslate(this, QStringLiteral("重试"))); });
        // Sets the first text here, without relying on a language change to bring it.
        m_retry->setText(core::siteTranslate(this, QStringLiteral("重试")));
    }
    setChild(row);
}

NativeSiteFeedback *nativeSiteFeedback(const QString &message, bool error, std::function<void()> retry)
{
    return new NativeSiteFeedback(message, error, std::move(retry));
}

} // namespace site_shell

#include "moc_native_site_feedback.cpp"
