#pragma once

#include "site_shell/site_label.h"

#include <QFont>
#include <QList>
#include <QRect>

namespace community {

// A wrapping site label of plain text that works out its size hints and heights as the label
// does, but lays its text out once per width it is asked and keeps the answer while text and
// font stay: a layout of a page of cards asks each label at several widths, the label lays the
// text out anew for each question, up to three times for its size hint.
class PlazaMeasuredLabel : public site_shell::SiteLabel
{
    Q_OBJECT

public:
    // A label showing text as written (no catalogue lookup), wrapping.
    PlazaMeasuredLabel(const QString &text, Tone tone, qreal pixelSize = 14, int weight = QFont::Normal,
                       QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    // What the measures below assume: some plain wrapped text, left to right and aligned left, no
    // margin, indent, frame, picture, buddy or selection.
    bool measuresItself() const;
    QSize measuredSize(int width) const;
    // The text's bounding box laid out at width.
    QRect textBox(int width) const;

    // Boxes laid out so far, with the width each was laid out at.
    struct Laid
    {
        int width;
        QRect box;
        // The text fits on one line there.
        bool oneLine;
    };
    mutable QList<Laid> m_laid;
    mutable QString m_laidText;
    mutable QFont m_laidFont;
};

} // namespace community
