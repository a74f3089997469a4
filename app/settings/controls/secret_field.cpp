/*
 * Shows or masks key fields together through one shared SecretVisibility. The eye of a field does
 * not alter that field directly: it toggles the shared object, whose changed signal makes each
 * connected field run follow and redraw itself. The visibility is held by reference and must
 * outlive the fields.
 */
#include "settings/controls/secret_field.h"

#include "site_shell/site_icon.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QPixmap>

namespace settings {

void SecretVisibility::setShown(bool shown)
{
    // Without this test, setting the same value again would make the fields redraw for nothing.
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit changed(shown);
}

SecretField::SecretField(SecretVisibility &visibility, QWidget *parent)
    : QLineEdit(parent), m_visibility(visibility), m_eye(new QAction(this))
{
    // The style's own mask character differs between styles; keys always hide behind bullets.
    setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    m_eye->setObjectName(QStringLiteral("secret-eye"));
    addAction(m_eye, QLineEdit::TrailingPosition);
    connect(m_eye, &QAction::triggered, &m_visibility, &SecretVisibility::toggle);
    connect(&m_visibility, &SecretVisibility::changed, this, &SecretField::follow);
    // changed reports later switches alone, so a field created while secrets are shown needs this
    // first call to match the others.
    follow();
}

void SecretField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // The eye is a picture painted in the text colour of the moment, so a new palette or enabled
    // state needs a new one.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        follow();
}

void SecretField::follow()
{
    const bool shown = m_visibility.shown();
    setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    // No prediction or automatic corrections may touch a key while it is hidden.
    setInputMethodHints(shown ? Qt::ImhNone
                              : Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                    | Qt::ImhNoAutoUppercase);
    // Both tooltips stay Chinese in every language.
    m_eye->setToolTip(shown ? QStringLiteral("隐藏密钥") : QStringLiteral("显示密钥"));
    m_eye->setText(m_eye->toolTip());
    const qreal ratio = devicePixelRatioF();
    const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    QPixmap picture = QPixmap::fromImage(
        site_shell::siteIconImage(shown ? QStringLiteral("eyeOff") : QStringLiteral("eye"), 16, ratio, ink));
    // Tells Qt the pixel density: at ratio 2, a picture 32 pixels wide takes up 16 units instead
    // of 32.
    picture.setDevicePixelRatio(ratio);
    m_eye->setIcon(QIcon(picture));
}

} // namespace settings

#include "moc_secret_field.cpp"
