#pragma once

#include "pixel/pixel_snapshot.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QStringList>

#include <optional>

namespace pixel {

enum class PixelTool { Brush, Eraser, Fill, Picker, Move };

// The drawing being edited: cells, palette, background, the chosen tool and brush, strokes,
// fill and picker, resizing, the sample picture, image import and a history of whole snapshots.
// Announces every change with changed(); content changes also raise revision().
class PixelDocument : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHistoryLimit = 50;
    static constexpr int kDefaultColorIndex = 3;

    explicit PixelDocument(QObject *parent = nullptr);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const QList<int> &pixels() const { return m_pixels; }
    const QStringList &palette() const { return m_palette; }
    const QString &background() const { return m_background; }
    int colorIndex() const { return m_colorIndex; }
    PixelTool tool() const { return m_tool; }
    PixelTool lastPaintTool() const { return m_lastPaintTool; }
    int brushSize() const { return m_brushSize; }
    bool pressure() const { return m_pressure; }
    bool smoothing() const { return m_smoothing; }
    int revision() const { return m_revision; }
    bool isDrawing() const { return m_drawing; }
    bool isPicking() const { return m_picking; }
    const QList<PixelSnapshot> &undoStack() const { return m_undo; }
    const QList<PixelSnapshot> &redoStack() const { return m_redo; }

    // The same snapshot until the content changes.
    PixelSnapshot snapshot() const;
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    int paintedCount() const;

    void beginStroke(bool stylus, qreal x, qreal y, qreal pressure);
    void continueStroke(bool stylus, qreal x, qreal y, qreal pressure);
    void endStroke();
    void cancelStroke();
    void sample(qreal x, qreal y);

    void chooseTool(PixelTool tool);
    void chooseColor(int index);
    void configureBrush(std::optional<bool> pressure, std::optional<int> size = {},
                        std::optional<bool> smoothing = {});

    // Selects the colour, appending it when the palette lacks it; throws core::ApiFailure
    // "64 色调色板已满" when there is no room.
    int addColor(const QString &colour);
    void setBackground(const QString &colour);
    void resize(int width, int height);
    void clear();
    void moonExample();
    // Straight RGBA, width × height × 4 bytes; throws core::ApiFailure "图片转换尺寸不正确".
    void importRgba(const QByteArray &rgba);

    void undo();
    void redo();
    void load(const PixelSnapshot &snapshot, bool history = false);

    static int nearestPalette(const QString &colour, const QStringList &palette);

signals:
    void changed();

private:
    struct StrokeStart
    {
        PixelSnapshot snapshot;
        QList<PixelSnapshot> undo;
        QList<PixelSnapshot> redo;
    };

    void pushHistory();
    void restore(const PixelSnapshot &snapshot);
    void contentChanged();
    void finishStroke();
    void stamp(int cx, int cy, bool stylus, qreal pressure);
    void floodFill(int x, int y, int value);
    bool inside(qreal x, qreal y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    int m_width = kDefaultSize.width;
    int m_height = kDefaultSize.height;
    QList<int> m_pixels;
    QStringList m_palette;
    QString m_background;
    int m_colorIndex = kDefaultColorIndex;
    PixelTool m_tool = PixelTool::Brush;
    PixelTool m_lastPaintTool = PixelTool::Brush;
    int m_brushSize = 1;
    bool m_pressure = true;
    bool m_smoothing = true;
    int m_revision = 0;
    QList<PixelSnapshot> m_undo;
    QList<PixelSnapshot> m_redo;

    bool m_drawing = false;
    std::optional<QPointF> m_lastPoint;
    int m_strokeValue = -1;
    bool m_picking = false;
    std::optional<StrokeStart> m_strokeStart;

    mutable std::optional<PixelSnapshot> m_snapshot;
};

} // namespace pixel
