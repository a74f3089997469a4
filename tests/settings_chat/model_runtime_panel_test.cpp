/*
 * Exercises the runtime panel on its own, without a settings page. The harness plays the owner:
 * the panel reads settings through one callback and reports a new configuration through the other,
 * which stores it and rebuilds the panel. Tests then compare the widgets with the stored JSON,
 * where values sit in a provider layer and a model layer. As each accepted change replaces the
 * rows, widgets must be looked up again after it.
 */
#include "core/room_settings.h"
#include "json_printer.h"
#include "printers.h"
#include "settings/chat/model_runtime_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using core::Json;
using settings::ModelRuntimePanel;

// The panel over settings it only reads; what it reports goes back into them, as the page does.
struct PanelHarness
{
    // Both callbacks capture this, so a harness must stay where it was built.
    explicit PanelHarness(const QString &endpoint, const QString &model = QStringLiteral("m-1"))
    {
        settings.llmUrl = endpoint;
        settings.model = model;
        panel = std::make_unique<ModelRuntimePanel>([this] { return settings; },
                                                    [this](const Json &configuration) {
                                                        // Replaces runtimeConfig and leaves the other
                                                        // options alone. The panel changes nothing on screen
                                                        // by itself here; the rebuild is what makes the new
                                                        // values show.
                                                        Json options = settings.options();
                                                        options["runtimeConfig"] = configuration;
                                                        settings.setOptions(std::move(options));
                                                        ++reports;
                                                        panel->rebuild();
                                                    });
        // The lookups below see visible rows only, so the panel has to be open.
        panel->setExpanded(true);
        panel->show();
    }

    // Rebuilt rows replace the old ones, which go at the next event-loop pass.
    template<typename T>
    T *shown(const QString &name) const
    {
        for (T *child : panel->findChildren<T *>(name)) {
            if (child->isVisibleTo(panel.get()))
                return child;
        }
        return nullptr;
    }
    QComboBox *box(const QString &name) const { return shown<QComboBox>(name); }
    // Answers the entries' data, not their labels, so the tests do not depend on the wording. A
    // missing box gives an empty list.
    QStringList entries(const QString &name) const
    {
        QStringList texts;
        if (QComboBox *found = box(name)) {
            for (int i = 0; i < found->count(); ++i)
                texts << found->itemData(i).toString();
        }
        return texts;
    }
    void choose(const QString &name, const QString &entry)
    {
        QComboBox *found = box(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        const int index = found->findData(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        found->setCurrentIndex(index);
        // Changing the index from code does not emit activated(), so the user's choice is
        // signalled by hand. The box may be replaced as a result and must not be used afterwards.
        Q_EMIT found->activated(index);
        QTest::qWait(1);
    }
    QString shownValue(const QString &parameter) const
    {
        auto *label = shown<QLabel>(QStringLiteral("runtime-value-") + parameter);
        // The marker tells a missing row apart from a label that is empty.
        return label ? label->text() : QStringLiteral("<none>");
    }
    Json configuration() const { return core::jsonMember(settings.options(), "runtimeConfig"); }
    Json modelLayer() const
    {
        const Json kept = configuration();
        return core::jsonMember(core::jsonMember(kept, "models"), core::toUtf8(providerKey() + QStringLiteral("#m-1")));
    }
    // Copies: the layers are read afresh from the settings on every call.
    Json modelMember(std::string_view key) const
    {
        const Json layer = modelLayer();
        return core::jsonMember(layer, key);
    }
    Json modelParameter(std::string_view key) const
    {
        const Json parameters = modelMember("parameters");
        return core::jsonMember(parameters, key);
    }
    Json providerLayer() const
    {
        const Json kept = configuration();
        return core::jsonMember(core::jsonMember(kept, "providers"), core::toUtf8(providerKey()));
    }
    QString providerKey() const
    {
        QString key = settings.llmUrl;
        return key.endsWith(u'/') ? key.chopped(1) : key;
    }

    // Opens the number dialog of parameter, types text, presses button; answers the error shown
    // ("" when the dialog closed).
    QString edit(const QString &parameter, const QString &text, const char *button = "runtime-number-save")
    {
        auto *row = shown<QAbstractButton>(QStringLiteral("runtime-edit-") + parameter);
        if (!row)
            return QStringLiteral("<no row>");
        // The click has to return while the dialog is still open, or the steps below could never
        // fill it in.
        row->click();
        QDialog *dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            // The dialog is a window of its own, so it is looked for among the top-level widgets
            // and not under the panel.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == u"runtime-number-dialog" && widget->isVisible())
                    dialog = static_cast<QDialog *>(widget);
            }
            return dialog != nullptr;
        }, 2000);
        if (!dialog)
            return QStringLiteral("<no dialog>");
        // The dialog deletes itself once it closed.
        QPointer<QDialog> open(dialog);
        dialog->findChild<QLineEdit *>(QStringLiteral("runtime-number-field"))->setText(text);
        dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        QTest::qWait(1);
        if (!open || !open->isVisible())
            return {};
        // Still open means that the value was refused. The text is copied before the dialog is
        // rejected, and rejecting it keeps it out of the next edit's search.
        const QString error = dialog->findChild<QLabel *>(QStringLiteral("runtime-number-error"))->text();
        dialog->reject();
        QTest::qWait(1);
        return error;
    }

    core::RoomSettings settings;
    int reports = 0;
    std::unique_ptr<ModelRuntimePanel> panel;
};

TEST(ModelRuntimePanel, MappingEntriesFollowTheEndpointsProtocol)
{
    PanelHarness messages(QStringLiteral("https://api.example.com/v1/messages"));
    // The Messages protocol requires max_tokens, so leaving it out is not among the choices, while
    // the effort below may be omitted.
    EXPECT_EQ(messages.entries(QStringLiteral("runtime-mapping-maxOutputTokens")),
              (QStringList{QStringLiteral("inherit"), QStringLiteral("max_tokens")}));
    EXPECT_EQ(messages.entries(QStringLiteral("runtime-mapping-reasoningEffort")),
              (QStringList{QStringLiteral("inherit"), QStringLiteral("omit"), QStringLiteral("output_config.effort")}));

    PanelHarness ollama(QStringLiteral("http://localhost:11434/api/chat"));
    // Ollama's chat endpoint gets no field to carry an effort level here; reasoning can just be
    // switched through think.
    EXPECT_EQ(ollama.entries(QStringLiteral("runtime-mapping-reasoningEffort")),
              (QStringList{QStringLiteral("inherit"), QStringLiteral("omit")}));
    EXPECT_EQ(ollama.entries(QStringLiteral("runtime-mapping-reasoningEnabled")),
              (QStringList{QStringLiteral("inherit"), QStringLiteral("omit"), QStringLiteral("think")}));
    EXPECT_EQ(ollama.entries(QStringLiteral("runtime-mapping-maxOutputTokens")),
              (QStringList{QStringLiteral("inherit"), QStringLiteral("omit"), QStringLiteral("options.num_predict")}));
}

TEST(ModelRuntimePanel, NumberDialogAcceptsOnlyValuesInRange)
{
    PanelHarness harness(QStringLiteral("https://api.example.com/v1/chat/completions"));
    struct Case
    {
        const char *parameter;
        QString text;
        QString error;
        // What the model layer holds after the edit, with null for no value. The cases share one
        // harness, so a refused edit must leave the value of the case before it.
        Json stored;
    };
    // "1e2" parses as 100 and fails on range, while "abc" and "inf" fail as numbers, hence the two
    // messages. Blanks around 0.7 are ignored, and an empty text clears it again. For the token
    // limit, 15 is refused and the 1024 stored just before stays.
    const QList<Case> cases = {
        {"temperature", QStringLiteral("1e2"), QStringLiteral("温度的值无效"), nullptr},
        {"temperature", QStringLiteral("abc"), QStringLiteral("请输入有效数值"), nullptr},
        {"temperature", QStringLiteral("inf"), QStringLiteral("请输入有效数值"), nullptr},
        {"temperature", QStringLiteral(" 0.7 "), QString(), 0.7},
        {"temperature", QString(), QString(), nullptr},
        {"topP", QStringLiteral("0"), QStringLiteral("Top P的值无效"), nullptr},
        {"maxOutputTokens", QStringLiteral("1024.0"), QString(), 1024},
        {"maxOutputTokens", QStringLiteral("15"), QStringLiteral("最大输出 Token的值无效"), 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " " + c.text.toStdString());
        EXPECT_EQ(harness.edit(QString::fromLatin1(c.parameter), c.text), c.error);
        const Json stored = harness.modelParameter(c.parameter);
        EXPECT_EQ(stored, c.stored);
        // A whole number stays a whole number on the wire.
        if (c.stored.is_number_integer()) {
            // The comparison above cannot tell 1024 from 1024.0, as JSON numbers of both kinds
            // compare equal, so the type is checked separately.
            EXPECT_TRUE(stored.is_number_integer());
        }
    }
}

TEST(ModelRuntimePanel, LayersKeepTheirOwnValuesAndTheEffectiveOneShows)
{
    PanelHarness harness(QStringLiteral("https://api.example.com/v1/chat/completions"));
    EXPECT_EQ(harness.shownValue(QStringLiteral("temperature")), QStringLiteral("自动"));
    ASSERT_EQ(harness.edit(QStringLiteral("temperature"), QStringLiteral("0.5")), QString());
    // From here on edits go to the provider layer, so 0.9 is stored beside the model's 0.5 instead
    // of replacing it.
    harness.panel->setCurrentModel(false);
    ASSERT_EQ(harness.edit(QStringLiteral("temperature"), QStringLiteral("0.9")), QString());
    // The model's own value wins whichever layer is being edited.
    EXPECT_EQ(harness.shownValue(QStringLiteral("temperature")), QStringLiteral("0.5"));
    harness.panel->setCurrentModel(true);
    EXPECT_EQ(harness.shownValue(QStringLiteral("temperature")), QStringLiteral("0.5"));

    // Restoring removes the value from the layer being edited. With the model's 0.5 gone, the
    // provider's 0.9 shows through; once that is restored too, the display falls back to
    // automatic.
    EXPECT_EQ(harness.edit(QStringLiteral("temperature"), {}, "runtime-number-restore"), QString());
    EXPECT_EQ(harness.shownValue(QStringLiteral("temperature")), QStringLiteral("0.9"));
    const Json provider = harness.providerLayer();
    EXPECT_EQ(core::jsonMember(core::jsonMember(provider, "parameters"), "temperature"), Json(0.9));
    harness.panel->setCurrentModel(false);
    EXPECT_EQ(harness.edit(QStringLiteral("temperature"), {}, "runtime-number-restore"), QString());
    EXPECT_EQ(harness.shownValue(QStringLiteral("temperature")), QStringLiteral("自动"));
}

TEST(ModelRuntimePanel, CapabilityOverridesLiveOnTheModelLayerOnly)
{
    PanelHarness harness(QStringLiteral("https://api.example.com/v1/chat/completions"));
    harness.choose(QStringLiteral("runtime-capability-image"), QStringLiteral("true"));
    EXPECT_EQ(harness.modelMember("capabilities"), (Json{{"image", true}}));
    harness.choose(QStringLiteral("runtime-capability-image"), QStringLiteral("inherit"));
    // Choosing inherit removes the entry instead of storing the word, which leaves an empty
    // object.
    EXPECT_EQ(harness.modelMember("capabilities"), Json::object());

    harness.choose(QStringLiteral("runtime-capability-tools"), QStringLiteral("false"));
    harness.panel->setCurrentModel(false);
    // The provider layer shows no capability rows, but switching to it must not lose the model's
    // choice, which is back after the return.
    EXPECT_EQ(harness.box(QStringLiteral("runtime-capability-tools")), nullptr);
    harness.panel->setCurrentModel(true);
    ASSERT_NE(harness.box(QStringLiteral("runtime-capability-tools")), nullptr);
    EXPECT_EQ(harness.box(QStringLiteral("runtime-capability-tools"))->currentData().toString(), QStringLiteral("false"));
}

TEST(ModelRuntimePanel, RefusedChoicesChangeNothing)
{
    PanelHarness harness(QStringLiteral("https://api.example.com/v1/messages"));
    harness.choose(QStringLiteral("runtime-choice-reasoningEnabled"), QStringLiteral("true"));
    // The entry's data is the text "true", but the stored value must be a boolean; the effort
    // below stays text.
    EXPECT_EQ(harness.modelParameter("reasoningEnabled"), Json(true));
    harness.choose(QStringLiteral("runtime-choice-reasoningEffort"), QStringLiteral("high"));
    EXPECT_EQ(harness.modelParameter("reasoningEffort"), "high");
    // Counted after the two accepted choices, so any further report must come from the refused
    // one.
    const int reports = harness.reports;

    // A mapping the Messages protocol cannot send is refused before it reaches the owner.
    QComboBox *box = harness.box(QStringLiteral("runtime-mapping-maxOutputTokens"));
    ASSERT_NE(box, nullptr);
    // The panel does not offer this entry, so it is added by hand to reach the panel's own check
    // behind the list.
    box->addItem(QStringLiteral("omit"), QStringLiteral("omit"));
    harness.choose(QStringLiteral("runtime-mapping-maxOutputTokens"), QStringLiteral("omit"));
    EXPECT_EQ(harness.reports, reports);
    EXPECT_EQ(harness.modelMember("mappings"), Json::object());
}

} // namespace
