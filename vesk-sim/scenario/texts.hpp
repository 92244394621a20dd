#pragma once
// The values a rule's texts show: the tokens in parentheses replaced by the
// firing's figures, and money written the game's way.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo::sim {

struct EventRunCtx;

// Every token of the language replaced, in a fixed order.
std::string substitute_text_tokens(EventRunCtx& ctx, std::string_view text, std::int32_t company,
                                   std::int32_t fired_value, std::int32_t last_t2t);
// Each occurrence replaced, scanning on after the inserted text.
std::string replace_token(std::string_view text, std::string_view token, std::string_view replacement);
// "-$1,500"; amounts too long for ten characters (nine when negative) in K or M.
std::string format_money(std::int32_t amount);
// A non-negative amount in groups of three digits, shortened past `limit` characters.
std::string format_thousands(double amount, std::size_t limit);

}  // namespace kelvo::sim
