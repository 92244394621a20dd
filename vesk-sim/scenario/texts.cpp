/*
 * Fills in a rule's text in ten passes, one per token, each working on the result of the pass
 * before. Money is grouped by a function that calls itself on a thousandth or a millionth of the
 * amount when the digits run too long. The sign and the dollar are added outside that grouping, so
 * they do not count against its limit.
 */
#include "vesk-sim/scenario/texts.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-sim/scenario/run.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>

namespace kelvo::sim {

std::string substitute_text_tokens(EventRunCtx& ctx, std::string_view text, std::int32_t company,
                                   std::int32_t fired_value, std::int32_t last_t2t) {
  // The closing parenthesis belongs to the token, so (COMPANY) does not match inside
  // (COMPANY_LOADS). A token paired with an empty string vanishes from the text.
  const std::array<std::pair<std::string_view, std::string>, 10> tokens = {{
      {"(PLAYER)", ""},
      {"(COMPANY)", ""},
      {"(GESELLSCHAFT)", ""},
      {"(TERRITORY)", ""},
      {"(COMPANY_LOADS)", std::to_string(ctx.company_loads(company))},
      {"(COMPANY_T2T_LOADS)", std::to_string(last_t2t)},
      {"(NUMBER_OF_STATIONS_VISITED)", "0"},
      {"(TRIGGER)", std::to_string(fired_value)},
      {"(TRIGGER_MONEY)", format_money(fired_value)},
      {"(TRIGGER_TF)", fired_value != 0 ? "True" : "False"},
  }};
  std::string out(text);
  for (const auto& [token, replacement] : tokens) out = replace_token(out, token, replacement);
  return out;
}

std::string replace_token(std::string_view text, std::string_view token, std::string_view replacement) {
  // An empty token would match without moving the search on, and the loop would never end.
  if (token.empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + token.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string format_money(std::int32_t amount) {
  // Widened before taking the magnitude, since the lowest 32-bit value has no positive counterpart
  // in 32 bits.
  const auto magnitude = static_cast<double>(std::abs(static_cast<std::int64_t>(amount)));
  return (amount < 0 ? "-$" : "$") + format_thousands(magnitude, amount < 0 ? 9 : 10);
}

std::string format_thousands(double amount, std::size_t limit) {
  const std::int64_t f = core::trunc_sat(amount);
  std::string text;
  if (amount < 1000)
    text = fmt::format("{}", f);
  else if (amount < 1000000)
    text = fmt::format("{},{:03}", f / 1000, f % 1000);
  else if (amount < 1000000000)
    text = fmt::format("{},{:03},{:03}", f / 1000000, f / 1000 % 1000, f % 1000);
  else if (amount < 1000000000000.0)
    text = format_thousands(amount * 0.001, 999) + ",000";
  else
    text = "Error";
  if (text.size() <= limit) return text;
  std::string k = format_thousands(amount * 0.001, 999);
  // The comparison is strict to leave room for the K. With a limit of 10, 123,456,789 becomes
  // 123,456K; with 9, the thousands of 2,147,483,647 already fill nine characters, so it becomes
  // 2,147M.
  if (k.size() < limit) return k + "K";
  return format_thousands(amount * 0.000001, 999) + "M";
}

}  // namespace kelvo::sim
