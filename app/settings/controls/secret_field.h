#pragma once

#include <QLineEdit>
#include <QObject>

class QAction;

namespace settings {

// One switch for every secret field of a page: they all show or all hide their text together.
class SecretVisibility : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    void toggle() { setShown(!m_shown); }

Q_SIGNALS:
    void changed(bool shown);

private:
    bool m_shown = false;
};

// A one-line field for a key or token: "•" in place of every character unless its visibility
// shows secrets, with an eye action at its end that flips the visibility for all fields at once.
class SecretField : public QLineEdit
{
    Q_OBJECT

public:
    explicit SecretField(SecretVisibility &visibility, QWidget *parent = nullptr);

    QAction *eyeAction() const { return m_eye; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void follow();

    SecretVisibility &m_visibility;
    QAction *m_eye;
};

} // namespace settings
