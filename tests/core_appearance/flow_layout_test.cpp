/*
 * Checks the flow layout's wrapping, height and optional centring by giving it a rectangle
 * directly, without showing a window.
 */
#include "core/appearance/flow_layout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Three 100 × 20 boxes, 10 apart, in a 250-wide row: two fit on the first line, one wraps.
TEST(FlowLayout, WrapsAndCentresEachRowWhenAsked)
{
    for (const bool centred : {false, true}) {
        SCOPED_TRACE(centred);
        QWidget host;
        auto *flow = new core::FlowLayout(&host, 10);
        flow->setCentred(centred);
        QList<QWidget *> boxes;
        for (int i = 0; i < 3; ++i) {
            auto *box = new QWidget(&host);
            box->setFixedSize(100, 20);
            flow->addWidget(box);
            boxes.append(box);
        }
        // Two rows of 20 with a gap of 10 make 50.
        EXPECT_EQ(flow->heightForWidth(250), 50);
        flow->setGeometry(QRect(0, 0, 250, 50));
        // The first row is 210 wide, leaving 40, so centring shifts it by 20; the lone third box
        // leaves 150 and shifts by 75.
        EXPECT_EQ(boxes[0]->geometry(), QRect(centred ? 20 : 0, 0, 100, 20));
        EXPECT_EQ(boxes[1]->geometry(), QRect(centred ? 130 : 110, 0, 100, 20));
        EXPECT_EQ(boxes[2]->geometry(), QRect(centred ? 75 : 0, 30, 100, 20));
    }
}

} // namespace
