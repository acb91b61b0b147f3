#pragma once
// Table-driven transitions of `update`: a model before, one message, checks on
// the model after and the exact effect list.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/tui/message.hpp"
#include "app/tui/model.hpp"
#include "app/tui/update.hpp"

namespace orvane::tui::testing {

using message::Effect;
using message::Effects;
using message::Msg;
using model::Model;
using model::StationRow;
namespace msg = message::msg;
namespace effect = message::effect;

// The instant every edit in these tests happens at.
inline const update::Instant t0 = update::Instant(std::chrono::seconds(1000));
inline update::Instant fixed_now() { return t0; }

Model fresh_model();
// A row whose name, url and country derive from `uuid`.
StationRow row(const std::string& uuid, const std::string& name = "", uint32_t bitrate = 0,
               const std::string& country = "DE");
// Rows a, b, c, ... delivered in this order (display order = delivery order).
std::vector<StationRow> rows_abc(size_t n);
// A model whose list holds `rows` (both lists, default sort).
Model with_rows(std::vector<StationRow> rows, size_t selected = 0);

// Start-up effects of a row: Play, RecordHistory, SaveLists.
Effects start_effects(const StationRow& r);

// A readable, complete text of an effect list, for comparison and messages.
std::string describe(const Effects& effects);

struct Case {
    std::string name;
    std::function<void(Model&)> before;  // may be empty: fresh model
    Msg msg;
    std::function<void(const Model&)> after;  // EXPECTs on the model; may be empty
    Effects effects;
};

// Runs each case on a fresh model with the fixed clock.
void run_cases(const std::vector<Case>& cases);

}  // namespace orvane::tui::testing
