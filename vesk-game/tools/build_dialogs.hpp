#pragma once
// The building tools' dialogs (station, improvements, train purchase, route
// editing, building trade and territory rights): their frame, their content
// read afresh from the world at every rebuild, and the lookups their
// buttons share.

#include "vesk-game/app/app.hpp"
#include "vesk-game/info/info.hpp"
#include "vesk-game/screen/action_id.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::game {

class App;
struct Dialog;

// The actions of the six dialogs.
enum class BuildDialogAction : std::uint32_t {
  BuyBuildings = 5100,      // the station dialog
  FirstImprovement = 5110,  // + the improvement's bit, a toggle
  LastImprovement = 5139,
  PurchaseImprovements = 5140,
  EngineRow = 5150,  // train purchase: the lists and the button
  RouteRow = 5151,
  PurchaseTrain = 5152,
  StopRow = 5160,  // the route editor
  StationRow = 5161,
  AddStop = 5162,
  InsertStop = 5163,
  DeleteStop = 5164,
  ReplaceEngine = 5165,
  Retire = 5166,
  RouteMap = 5167,
  BuyBuilding = 5170,  // a building's trade
  SellBuilding = 5171,
  BuildingDetails = 5172,
  FirstRight = 5180,  // + the right, of a territory's four
  LastRight = 5183,
  Close = 5199,  // every one of the six
};

// The six dialogs' openings and purchases. Static, taking the App: a
// purchase may close the dialog it came from.
struct BuildDialogs {
  // The player's own station opens its dialog; another's, its information
  // page.
  static void open_station(App& app, std::uint32_t station);
  // One of the six dialogs by its off-screen name; false for another name,
  // without a player company, or with nothing to show.
  static bool open_named(App& app, std::string_view name);
  // Buys the selected improvements of the player's own station and closes
  // the dialog, or says in the status line why not.
  static void buy_station_improvements(App& app, std::uint32_t station, std::uint32_t selection);
  // Buys the engine of the row: a new train copying the route of the row's
  // train, whose route editor then opens, or with `replace` 1 a new engine
  // for the player's train.
  static void buy_train(App& app, std::uint64_t engine_row, std::uint64_t route_row, std::uint32_t replace,
                        std::uint32_t train);
  // The station joins the player's train's route at the position.
  static void route_add_stop(App& app, std::uint32_t train, std::uint32_t position, std::uint32_t station);
  // Buys the building, or sells the player's own.
  static void trade_building(App& app, std::uint32_t building, bool buy);
  // Buys a right of the territory, or all four where they are sold together.
  static void buy_rights(App& app, std::uint32_t territory, std::uint8_t right);
};

// A click on the top dialog when it is one of the six; false for an id its
// dialog does not own.
bool build_dialog_click(App& app, GameSession& g, std::uint32_t id);
// A row picked in a list of the top dialog (train purchase, route editor);
// false for another id or dialog.
bool build_dialog_row(App& app, GameSession& g, std::uint32_t id, std::uint64_t row);
// A press on the route editor's map at fractions x, y of the map: the
// player's station nearest it joins the route.
void route_map_press(App& app, GameSession& g, float x, float y);

// The building tools' dialogs (tags 2 to 7), above the dimming layer.
void build_dialog_ui(App& app, const Dialog& dialog);

// s: the scale of these dialogs for the logical window height, 1 to 2.
float build_dialog_scale(float logical_h);
// The panel of a dialog tag in a logical window: its base size times s,
// kept 16 pixels inside the window.
std::pair<float, float> build_panel_size(std::uint8_t tag, float logical_w, float logical_h);

// Blocks of an information page as one column of a dialog at scale k;
// answers the y below the last block.
float draw_page_column(ui::Ui& ui, std::size_t parent, std::span<const InfoBlock> blocks, float x, float y,
                       float width, float k);

// The improvement bits the station picture draws, from the bits built and
// the two flags of the station's track.
std::uint32_t station_view_bits(std::uint32_t improvements, bool track_a, bool track_b);

// The price of the selected improvements for the station's owner, its low
// 32 bits kept as the simulation keeps them; 0 without a game to price in.
std::int64_t improvements_cost(const App& app, std::uint32_t station, std::uint32_t selection);

// The improvement's toggle is drawn enabled: offered, available, neither
// built nor replaced. Only such a toggle changes the selection.
bool improvement_selectable(const App& app, std::uint32_t station, std::uint32_t improvement);

// The player's trains in pool order, with the titles of their pages.
std::vector<std::pair<std::uint32_t, std::string>> route_source_trains(const App& app);

// The player's station at a row of the route editor's station list.
std::optional<std::uint32_t> player_station_at(const App& app, std::uint64_t row);
// The number of stops of the train's route.
std::optional<std::uint32_t> train_stop_count(const App& app, std::uint32_t train);
// The player's station whose tile lies nearest the map point, the first on
// a tie.
std::optional<std::uint32_t> nearest_player_station(const App& app, float x, float y);
// The train belongs to the player's company in a game whose route commands
// may be sent.
bool player_owns_train(const App& app, std::uint32_t train);

// A name `BuildDialogs::open_named` knows: station, station-buy,
// train-buy, train-edit, industry, rights.
bool build_dialog_named(std::string_view name);

// The route map of the route editor: the overview with the route in white
// and the stations in green (the player's) or yellow; none without an
// overview picture or a world.
std::optional<RgbaPicture> route_map_picture(const App& app, std::uint32_t train);

}  // namespace kelvo::game
