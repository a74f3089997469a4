#pragma once

#include <QColor>
#include <QLabel>
#include <QList>
#include <QString>
#include <QTextDocument>

#include <memory>

namespace community {

// One piece of a plaza message: plain text, or a mention or topic with the name it names.
struct PlazaSocialSpan
{
    enum class Kind { Plain, Mention, Topic };

    Kind kind = Kind::Plain;
    // The piece as written, "@" or "#" signs included.
    QString text;
    // The mentioned or tagged name, without its signs.
    QString name;

    bool operator==(const PlazaSocialSpan &) const = default;
};

// The mentions ("@" and 2-32 name characters) and topics ("#", 2-28 name characters and an
// optional closing "#") of text, with the plain text between them.
QList<PlazaSocialSpan> parsePlazaSocialText(const QString &text);

// A plaza message's text with its mentions and topics in the accent colour: one selectable
// label whose links stay inside the application (they name a person or a topic, never an
// address). The text is parsed again only when it or the palette's accent changes.
class PlazaSocialText : public QLabel
{
    Q_OBJECT

public:
    explicit PlazaSocialText(const QString &text = {}, QWidget *parent = nullptr);

    void setSocialText(const QString &text);
    const QString &socialText() const { return m_text; }
    const QList<PlazaSocialSpan> &spans() const { return m_spans; }
    // How often the text was parsed (tests watch it).
    int parseCount() const { return m_parses; }
    // The internal link of a span ("" for plain text).
    static QString linkOf(const PlazaSocialSpan &span);

    // The label's own measures, worked out on a document of this text kept for measuring and
    // remembered per width until the text, font or style changes. The label lays its shown
    // document out twice per question (at the width asked, then back at its own) and does not
    // remember the answer, while a page of cards asks the same widths again on every pass.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

signals:
    void mentionActivated(const QString &name);
    void topicActivated(const QString &name);

protected:
    void changeEvent(QEvent *event) override;
    // Paints the measuring document laid out at the label's width, as the label paints its own,
    // while no selection or cursor is shown: the label would first lay its own document out
    // three times over (and fill it from the markup) on every new width or text.
    void paintEvent(QPaintEvent *event) override;

private:
    void parse();
    void follow(const QString &link);
    // What the label's own measures assume: word wrap, no margin, indent or frame.
    bool measuresItself() const;
    // The document kept for measuring, made when first needed.
    QTextDocument &measuring() const;
    // The label's size for a width (-1: its ideal width), as it would work it out; with
    // heightOnly the width in it may be another's.
    QSize measuredSize(int width, bool heightOnly = false) const;

    // The text laid out at a width (-1 for its ideal width): its size and its widest line.
    struct Measured
    {
        int width;
        QSizeF size;
        qreal widest;
    };
    // The text laid out at textWidth on the measuring document, or as remembered.
    Measured laidOut(int textWidth) const;
    // The text at its ideal width, found as the document finds it, each step remembered.
    Measured adjusted() const;

    QString m_text;
    QColor m_accent;
    QList<PlazaSocialSpan> m_spans;
    int m_parses = 0;
    mutable std::unique_ptr<QTextDocument> m_measure;
    mutable Qt::Alignment m_measureAlignment;
    mutable QList<Measured> m_measured;
};

} // namespace community
