#pragma once
// Where each kind of simulation event keeps its values in the event record:
// the posting steps write through these and the screens read through them.
// One-byte values follow the kind from byte 1, 32-bit values start at
// byte 4; names travel in the event's texts.

#include "vesk-core/bytes.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <string_view>

namespace kelvo::sim {

template <class T>
struct EventField {
  std::size_t offset = 0;
};

namespace event_field {

inline constexpr std::size_t KIND = 0;

// 0: a scenario rule's message; texts: the rule's three texts.
inline constexpr EventField<std::uint8_t> MESSAGE_OUTPUT{1};
inline constexpr EventField<std::uint8_t> MESSAGE_TRIGGER{2};
inline constexpr EventField<std::uint32_t> MESSAGE_CONTEXT_A{4};
inline constexpr EventField<std::uint32_t> MESSAGE_CONTEXT_B{8};
inline constexpr EventField<std::uint32_t> MESSAGE_CONTEXT_C{12};
// The same three values by what they hold: the firing's player, company and territory.
inline constexpr EventField<std::uint32_t> MESSAGE_PLAYER = MESSAGE_CONTEXT_A;
inline constexpr EventField<std::uint32_t> MESSAGE_COMPANY = MESSAGE_CONTEXT_B;
inline constexpr EventField<std::uint32_t> MESSAGE_TERRITORY = MESSAGE_CONTEXT_C;
// 1: a game text.
inline constexpr EventField<std::uint16_t> TEXT_ID{2};
inline constexpr EventField<std::int32_t> TEXT_YEAR{4};
// 2: the economy's old and new state.
inline constexpr EventField<std::uint8_t> ECONOMY_OLD{1};
inline constexpr EventField<std::uint8_t> ECONOMY_NEW{2};
// 3: a building type built for the first time.
inline constexpr EventField<std::uint8_t> BUILDING_TYPE{1};
inline constexpr EventField<std::int32_t> BUILDING_PLACE{4};
// 4: a town's connection bonus.
inline constexpr EventField<std::int32_t> BONUS_PLACE{4};
inline constexpr EventField<std::int32_t> BONUS_AMOUNT{8};
// 5 founded, 6 cities connected, 7 bankrupt, 8 stock split, 15 and 16
// dividend notices: the company first.
inline constexpr EventField<std::int32_t> COMPANY{4};
inline constexpr EventField<std::int32_t> CONNECTED_FIRST{8};
inline constexpr EventField<std::int32_t> CONNECTED_SECOND{12};
inline constexpr EventField<std::int32_t> SPLIT_RATIO{8};
inline constexpr EventField<float> DIVIDEND{8};
// 9 merger vote, 10 chairmanship vote; texts: the two companies' names,
// or the company's and the candidate's.
inline constexpr EventField<std::uint8_t> VOTE_SUCCESS{1};
inline constexpr EventField<std::int32_t> MERGER_PRICE{4};
inline constexpr EventField<std::int32_t> MERGER_ACQUIRER{8};
inline constexpr EventField<std::int32_t> MERGER_TARGET{12};
inline constexpr EventField<std::int32_t> ELECTION_COMPANY{4};
inline constexpr EventField<std::int32_t> ELECTION_CANDIDATE{8};
// 11 new chairman (texts: the chairman's and the company's names), 12
// takeover (texts: the taking and the taken company's names).
inline constexpr EventField<std::int32_t> CHAIRMAN_COMPANY{4};
inline constexpr EventField<std::int32_t> CHAIRMAN_PERSON{8};
inline constexpr EventField<std::int32_t> TAKEOVER_ACQUIRER{4};
// 13 margin call, 14 broker action (text: the company's name).
inline constexpr EventField<std::uint8_t> MARGIN_MONTH{1};
inline constexpr EventField<std::uint8_t> BROKER_VARIANT{1};
inline constexpr EventField<std::int32_t> PERSON{4};
inline constexpr EventField<std::int32_t> BROKER_COMPANY{8};
inline constexpr EventField<std::int32_t> BROKER_SHARES{12};

}  // namespace event_field

template <class T>
T get(const SimEvent& e, EventField<T> f) {
  return core::get_le<T>(core::Bytes(e.bytes), f.offset);
}

template <class T>
void put(SimEvent& e, EventField<T> f, T value) {
  core::put_le<T>(core::MutBytes(e.bytes), f.offset, value);
}

// The event's text i, empty when it has none.
inline std::string_view event_text(const SimEvent& e, std::size_t i) {
  return i < e.texts.size() ? std::string_view(e.texts[i]) : std::string_view();
}

}  // namespace kelvo::sim
