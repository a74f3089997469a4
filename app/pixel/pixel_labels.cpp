/*
 * Looks up the editor's texts in a constant table with one row per key and one column per
 * language. The overload that takes an object only finds out the language and hands over to the
 * one that takes a language code, which does the search.
 */
#include "pixel/pixel_labels.h"

#include "core/appearance/locale_controller.h"

#include <QHash>

#include <array>

namespace pixel {

namespace {

// One row of the table: the key, then the text in three languages as UTF-8 literals, which is why
// the lookup converts them with fromUtf8.
struct Label
{
    const char *key;
    const char *zh;
    const char *ja;
    const char *en;
};

// The size is written out and has to follow the rows: one row too many does not compile, while a
// missing one would leave an entry of null pointers at the end.
constexpr std::array<Label, 30> kLabels = {{
    {"appName", "像素工坊", "ピクセルスタジオ", "Pixel Studio"},
    {"draftTitle", "未命名作品", "無題の作品", "Untitled artwork"},
    {"brush", "画笔", "ブラシ", "Brush"},
    {"eraser", "橡皮", "消しゴム", "Eraser"},
    {"fill", "填充", "塗りつぶし", "Fill"},
    {"picker", "吸管", "スポイト", "Eyedropper"},
    {"move", "移动", "手のひら", "Hand"},
    {"undo", "撤销", "戻す", "Undo"},
    {"redo", "重做", "進む", "Redo"},
    {"gallery", "大家的作品", "みんなの作品", "Community"},
    {"newCanvas", "新建", "新規", "New"},
    {"imageImport", "导入图片", "画像を読み込む", "Import image"},
    {"download", "导出 PNG", "PNG書き出し", "Export PNG"},
    {"share", "发布作品", "投稿する", "Publish"},
    {"focus", "专注模式", "集中モード", "Focus mode"},
    {"exitFocus", "退出专注", "集中モードを終了", "Exit focus mode"},
    {"grid", "像素网格", "ピクセルグリッド", "Pixel grid"},
    {"shortcuts", "快捷键与手势", "ショートカットとジェスチャー", "Shortcuts & gestures"},
    {"zoom", "缩放", "ズーム", "Zoom"},
    {"fitCanvas", "适应屏幕", "画面に合わせる", "Fit on screen"},
    {"notesPanel", "便签", "メモ", "Notes"},
    {"colorPanel", "颜色", "カラー", "Color"},
    {"filePanel", "文件", "ファイル", "File"},
    {"newTitle", "新建画布", "新しいキャンバス", "New canvas"},
    {"newHint", "新建将替换当前画面，请先导出保存；也可通过撤销找回。",
     "現在の作品を置き換えます。先に書き出すか、元に戻すで復元できます。",
     "Your current drawing will be replaced. Export it first, or use Undo to restore it."},
    {"create", "创建", "作成", "Create"},
    {"cancel", "取消", "キャンセル", "Cancel"},
    {"gestureHint", "单指绘画 · 双指缩放和移动 · 双指轻点撤销", "1本指で描画 · 2本指で拡大と移動 · 2本指タップで戻す",
     "One finger paints · two fingers zoom and pan · two-finger tap undoes"},
    {"brushHint", "拖动绘制 · 按住 Alt 临时吸色 · [ ] 调整大小", "ドラッグで描画 · Alt でスポイト · [ ] でサイズ変更",
     "Drag to paint · Alt to sample a color · [ ] change size"},
    {"pickerHint", "点画布吸取颜色，取完自动回到上一个工具。", "キャンバスをクリックして色を取得し、前のツールに戻ります。",
     "Click the canvas to sample a color, then return to your last tool."},
}};

} // namespace

// Walks the rows until the key matches. The language code is compared exactly, so "ja" gives
// Japanese, but "ja-JP" or an empty code ends at the Chinese text.
QString pixelLabel(const QString &language, const char *key)
{
    for (const Label &label : kLabels) {
        if (qstrcmp(label.key, key) != 0)
            continue;
        if (language == QLatin1String("ja"))
            return QString::fromUtf8(label.ja);
        if (language == QLatin1String("en"))
            return QString::fromUtf8(label.en);
        return QString::fromUtf8(label.zh);
    }
    // Reached only for a key that has no row: a build with assertions stops here, others show the
    // key itself.
    Q_ASSERT_X(false, "pixelLabel", key);
    return QString::fromLatin1(key);
}

QString pixelLabel(const QObject *context, const char *key)
{
    return pixelLabel(core::siteLanguageOf(context), key);
}

} // namespace pixel
