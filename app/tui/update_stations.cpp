// The user's own stations (the add/edit form and delete) and votes.

#include "app/tui/update_areas.hpp"
#include "core/catalog/own_station.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::update::rules {

// The whole form is replaced, so no text, error or uuid from an earlier edit carries over into a
// new station.
Effects StationRules::operator()(msg::OpenStationForm) {
    m_.form = model::StationForm{};
    m_.overlay = model::Overlay::StationForm;
    return {};
}
Effects StationRules::operator()(msg::EditStation) {
    const StationRow* row = m_.browse.cursor_row();
    if (row == nullptr) return {};
    if (!row->own) return notice(m_, clock_(), "only your own stations can be edited");
    // The fields go in by position, in the order submit_form() reads them back: name, url,
    // country, tags, codec. The uuid goes along so that the submit names this station again.
    m_.form =
        model::StationForm{row->uuid, {row->name, row->url, row->country, row->tags, row->codec}};
    m_.overlay = model::Overlay::StationForm;
    return {};
}
Effects StationRules::operator()(msg::DeleteStation) { return delete_station(); }
Effects StationRules::operator()(msg::FormInput in) {
    if (text::is_control(in.ch)) return {};
    return edit_field(m_, [&](std::string& f) {
        // The limit counts characters, not bytes, so an accented letter uses up one place like any
        // other. Input past the limit is dropped.
        if (text::char_count(f) < model::StationForm::kMaxFieldChars) text::append_utf8(f, in.ch);
    });
}
Effects StationRules::operator()(msg::FormBackspace) { return edit_field(m_, pop_scalar); }
Effects StationRules::operator()(msg::FormClear) {
    return edit_field(m_, [](std::string& f) { f.clear(); });
}
Effects StationRules::operator()(msg::FormMove mv) {
    m_.form.field = step(m_.form.field, mv.down, model::StationForm::kFieldCount);
    return {};
}
Effects StationRules::operator()(msg::FormSubmit) { return submit_form(); }
Effects StationRules::operator()(msg::Vote) {
    const StationRow* row = m_.browse.cursor_row();
    if (row == nullptr) return {};
    if (row->own)
        return notice(m_, clock_(), "votes go to the directory: your own stations get none");
    return {effect::Vote{row->uuid}};
}

// The form's fields checked as the cache will store them: a refusal stays in
// the form with its reason; a station goes to the worker, and the list is
// searched again to show it.
Effects StationRules::submit_form() {
    if (m_.overlay != model::Overlay::StationForm) return {};
    const auto& f = m_.form.fields;
    auto station = catalog::make_own_station(catalog::OwnStationInput{f[0], f[1], f[2], f[3], f[4]},
                                             m_.form.uuid.value_or(""));
    if (!station) {
        m_.form.error = station.error().message;
        return {};
    }
    m_.overlay = model::Overlay::None;
    // The save stands before the search in the list, so effects run in order store the station
    // before it is looked for.
    return {effect::SaveOwnStation{std::move(*station)}, emit_search(m_)};
}

// The first press asks, a second one on the same station deletes it.
Effects StationRules::delete_station() {
    const StationRow* row = m_.browse.cursor_row();
    if (row == nullptr) return {};
    if (!row->own) return notice(m_, clock_(), "only your own stations can be deleted");
    // A copy, because the erase below leaves `row` dangling while the uuid is still needed.
    std::string uuid = row->uuid;
    // The uuid is compared, not just the presence of a question: moving the cursor to another
    // station and pressing again asks anew for that one.
    if (m_.pending_delete != uuid) {
        std::string name = row->name;
        Effects out = notice(
            m_, clock_(),
            "press " + m_.keymap.chord_for(keybind::Action::DeleteStation).to_string_compact() +
                " again to delete " + name);
        // The question lasts as long as its notice. The Tick handler clears both once notice_until
        // has passed, and a later press asks again.
        m_.pending_delete = std::move(uuid);
        return out;
    }
    m_.pending_delete.reset();
    m_.notice.reset();
    m_.notice_until.reset();
    auto& b = m_.browse;
    std::erase_if(b.rows, [&](const StationRow& r) { return r.uuid == uuid; });
    // The shown rows are derived again before the cursor is checked against their number.
    b.derive_rows();
    // One step back is enough after one row is gone: deleting the last of five rows moves the
    // cursor from 4 to 3. With no rows left it stays at 0.
    if (b.selected >= b.display_rows.size() && b.selected > 0) --b.selected;
    return {effect::RemoveOwnStation{std::move(uuid)}, effect::SaveLists{}};
}

}  // namespace orvane::tui::update::rules
