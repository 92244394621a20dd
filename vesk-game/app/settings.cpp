// The settings the keys and the menus change directly: each is stored in the
// App's configuration, queued for the window loop or the audio, and written
// through one waiting save request.

#include "vesk-game/app/app.hpp"

#include <iostream>

namespace kelvo::game {

void App::queue_config_save() {
  std::erase_if(requests,
                [](const AppRequest& r) { return std::holds_alternative<AppRequest::SaveConfig>(r.value); });
  requests.push_back(AppRequest{AppRequest::SaveConfig{std::make_unique<Config>(config)}});
}

void App::toggle_mute() {
  config.audio.mute = !config.audio.mute;
  audio_commands.push_back(AudioCommand{AudioCommand::Volumes{config.audio}});
  queue_config_save();
}

void App::toggle_fullscreen() {
  Display& d = config.display;
  d.mode = d.mode == WindowMode::windowed ? WindowMode::borderless : WindowMode::windowed;
  requests.push_back(AppRequest{AppRequest::ApplyDisplay{d}});
  queue_config_save();
  rebuild_ui();
}

void App::set_language(std::string_view tag) {
  lang.set_language(tag, std::cerr);
  rebuild_ui();
  config.language = std::string(tag);
  queue_config_save();
}

void App::set_monitors(std::vector<std::string> labels) {
  monitors = std::move(labels);
}

void App::reload_key_bindings() {
  key_bindings = KeyBindings::from_keys(config.keys);
  queue_config_save();
}

}  // namespace kelvo::game
