#pragma once

#include "core/json.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace room_engine {
class RoomController;
}

namespace settings {

// The room settings as the settings page edits them, without any widget: the field texts, the
// remaining options, the two switches and the snapshot of what was last loaded or saved. Nothing
// is stored until save() passes its checks and the room controller takes the settings.
//
// The three keys live here only in memory, as typed; they reach the keychain through the room
// controller and are never logged.
class RoomSettingsForm final : public QObject
{
    Q_OBJECT

public:
    // Checks the official chat model's settings against the hosted service before a save and
    // answers the settings with that model's options filled; throws with the message to show.
    using OfficialVerifier = std::function<QCoro::Task<core::RoomSettings>(core::RoomSettings)>;

    explicit RoomSettingsForm(room_engine::RoomController &room, QObject *parent = nullptr);

    // Every text field, in load order: the ten plain settings, then the twelve text options.
    static const QStringList &fieldKeys();
    // The section keys of the page, in the overview's order.
    static const QStringList &sectionKeys();

    // The text of a field as typed; "" for an unknown key.
    QString text(const QString &key) const;
    void setText(const QString &key, const QString &text);

    // The options that are not text fields, edited in place by the sections.
    const core::Json &options() const { return m_options; }
    // The option, or null when absent.
    core::Json option(std::string_view key) const;
    void setOption(std::string_view key, core::Json value);
    void removeOption(std::string_view key);
    void setOptions(core::Json options);

    bool demo() const { return m_demo; }
    void setDemo(bool demo);
    bool speak() const { return m_speak; }
    void setSpeak(bool speak);

    // The official voice's status as the voice panel last read it; save() takes its "language"
    // and "supportsEmotion" for the official voice.
    void setOfficialTtsStatus(core::Json status) { m_officialTts = std::move(status); }
    void setOfficialVerifier(OfficialVerifier verifier) { m_verifyOfficial = std::move(verifier); }

    // Loads the form from the stored settings, adding the merged knowledge list and the built-in
    // knowledge version; afterwards the form is unchanged.
    void restore();

    // The settings the form describes.
    core::RoomSettings value() const;
    // The settings as ordered JSON text followed by the three keys exactly as typed.
    QString snapshot() const;
    const QString &saved() const { return m_saved; }
    // Makes the current form the unchanged one, for what a section stored at once.
    void rebase();
    // Makes one option's current value the unchanged one, leaving every other edit pending: for
    // what a section stored at once while the rest of the form waits for Save.
    void rebaseOption(std::string_view key);
    bool dirty() const { return snapshot() != m_saved; }
    // Whether a field of the section differs from the saved form. Unknown sections never do.
    bool sectionDirty(const QString &section) const;

    // Whether the form names a chat model that can be tried: a usable chat endpoint, a model, and
    // a key unless the endpoint is the site's own or on the local machine.
    bool setupReady() const;
    // The outcome of the last connection test, shown only while the form still is what was
    // tested; "尚未测试连接" otherwise.
    QString connectionStatus() const;
    // Records a connection test starting (its status and the snapshot it tests) or its outcome.
    void setConnection(QString status, std::optional<QString> testedSnapshot = std::nullopt);

    // Checks and stores the form. Answers false with the reason in message(); the form keeps
    // every edit either way.
    QCoro::Task<bool> save();
    const QString &message() const { return m_message; }
    void setMessage(QString message);

Q_SIGNALS:
    // After every change of a field, an option, a switch, the saved snapshot or the message.
    void changed();
    // After restore(), before its changed(): what sections keep until the form is reloaded ends here.
    void restored();

private:
    QCoro::Task<core::RoomSettings> checked(core::RoomSettings settings);
    QCoro::Task<core::RoomSettings> withOfficialVoice(core::RoomSettings settings);

    room_engine::RoomController &m_room;
    QHash<QString, QString> m_texts;
    core::Json m_options = core::Json::object();
    bool m_demo = false;
    bool m_speak = false;
    QString m_saved;
    QString m_message;
    core::Json m_officialTts;
    QString m_connection = QStringLiteral("尚未测试连接");
    QString m_testedSnapshot;
    OfficialVerifier m_verifyOfficial;
};

} // namespace settings
