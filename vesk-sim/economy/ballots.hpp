#pragma once
// Shareholder ballots and what they decide: the pending merger offers and
// chairman elections kept in the World, the computer shareholders' votes,
// the counts, the change of chairman, the merger of two companies and the
// closing of a company.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <vector>

namespace kelvo::sim {

class World;

// Per voter slot (the Person pool's order when the ballot opened): awaited 0
// while that voter's vote is still to come, votes 1 for yes.
struct MergerBallot {
  std::vector<std::uint8_t> awaited;
  std::vector<std::uint8_t> votes;
  std::uint32_t id = 0;
  std::uint16_t acquirer = 0;
  std::uint16_t target = 0;
  std::uint16_t price = 0;  // offered per share
  bool operator==(const MergerBallot&) const = default;
};
struct ElectionBallot {
  std::vector<std::uint8_t> awaited;
  std::vector<std::uint8_t> votes;
  std::uint32_t id = 0;
  std::uint16_t company = 0;
  std::uint16_t candidate = 0;
  bool operator==(const ElectionBallot&) const = default;
};

// The smallest id of 1 or more that no ballot of the list uses.
template <typename Ballot>
std::uint32_t ballot_new_id(const std::vector<Ballot>& list) {
  for (std::uint32_t id = 1;; ++id) {
    bool used = false;
    for (const Ballot& b : list) used = used || b.id == id;
    if (!used) return id;
  }
}

template <typename Ballot>
Ballot* ballot_find(std::vector<Ballot>& list, std::uint32_t id) {
  for (Ballot& b : list)
    if (b.id == id) return &b;
  return nullptr;
}
// Removes the ballot by id, keeping the order of the others.
template <typename Ballot>
void ballot_remove(std::vector<Ballot>& list, std::uint32_t id) {
  std::erase_if(list, [id](const Ballot& b) { return b.id == id; });
}
// True while a human shareholder's vote is awaited.
bool ballot_waiting(const std::vector<std::uint8_t>& awaited);
// The float's yes votes and the yes votes of the holders with a positive
// holding in the slot.
std::int32_t yes_shares(const SimState& state, const std::vector<std::uint64_t>& order,
                        const std::vector<std::uint8_t>& votes, std::uint32_t slot, std::int32_t float_yes);
// A count's base so far below zero that no float share votes yes.
bool ballot_below_floor(double base);

// A computer shareholder's vote for the base: two draws of the range generator.
bool computer_vote(std::uint32_t& random, float base);
// The noise of a count: one draw of the range generator, -10..10.
std::int32_t ballot_noise(std::uint32_t& random);
// The shares of the float that vote yes at the base, in whole thousands.
std::int32_t float_votes(std::int32_t available, double base);
// The holders with a positive holding in the slot, yes or no by their votes;
// the passed flag is left to the count.
VoteTally vote_tally_build(const SimState& state, const std::vector<std::uint64_t>& order,
                           const std::vector<std::uint8_t>& votes, std::uint32_t slot, std::int32_t shares,
                           std::int32_t available, std::int32_t float_yes, std::int32_t total_yes);
// The votes still awaited from human shareholders, mergers first.
std::vector<BallotRow> pending_ballots(const SimState& state, const World& world);

// The company of the local player in the map header (0 = none), and its
// change; 0 or less also clears the header's companion byte.
std::int32_t local_company(const SimState& state);
void local_company_set(SimState& state, std::int32_t company);

// Makes the person (0: nobody) the company's chairman.
void company_appoint_chairman(SimState& state, GameClock now, std::int32_t company, std::int32_t person);
void chairman_takeover(SimState& state, World& world, std::int32_t company, std::int32_t person);
// Opens an election for the candidate and counts it.
FinanceOutcome election_open(SimState& state, World& world, std::int32_t company, std::int32_t candidate);
FinanceOutcome election_tally(SimState& state, World& world, std::uint32_t ballot);

FinanceOutcome merger_offer(SimState& state, World& world, std::int32_t acquirer, std::int32_t target,
                            std::int32_t price);
FinanceOutcome merger_tally(SimState& state, World& world, std::uint32_t ballot);
// Carries out a passed merger; answers the acquirer's new share price.
std::int32_t company_merge(SimState& state, World& world, std::int32_t acquirer, std::int32_t target,
                           std::int32_t price);
// Takes the company out of play (list entry, holdings, manager, chairman,
// local company); with `disown_track` also clears it from the Track records.
void company_close(SimState& state, std::int32_t company, bool disown_track);

// A human shareholder's vote on a pending ballot, counted at once.
FinanceOutcome ballot_vote(SimState& state, World& world, BallotKind kind, std::int32_t ballot,
                           std::int32_t person, std::uint8_t vote);

}  // namespace kelvo::sim
