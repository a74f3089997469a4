#pragma once

#include <QLabel>
#include <QPointer>

namespace core {

class LocaleController;

// A label whose text follows the interface language: with translate on (the usual case) it
// shows siteTranslate of its source text in the language of the nearest SiteLocaleScope (or
// of the controller set on it), and changes when that language changes.
class SiteText : public QLabel
{
    Q_OBJECT

public:
    explicit SiteText(const QString &text = {}, QWidget *parent = nullptr);

    const QString &sourceText() const { return m_source; }
    void setSourceText(const QString &text);

    bool translates() const { return m_translate; }
    void setTranslate(bool translate);

    // Overrides the scope lookup; nullptr goes back to it.
    void setLocaleController(LocaleController *controller);

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void refresh();

    QString m_source;
    bool m_translate = true;
    QPointer<LocaleController> m_explicit;
    QPointer<LocaleController> m_bound;
    QMetaObject::Connection m_connection;
};

} // namespace core
