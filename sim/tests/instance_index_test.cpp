// The index of components by instance name: every name is found at its place, one at a
// time and a selection's worth at once, whatever the table's collisions; names it does
// not hold are not found; a name given twice is named by its second place.
#include "sim/data/instance_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/data/session.h"

namespace {

std::vector<sim::Component> components_named(const std::vector<std::string>& names) {
  std::vector<sim::Component> components;
  for (const std::string& name : names) components.push_back(sim::Component{name, "", "", {}});
  return components;
}

constexpr std::size_t none = sim::InstanceIndex<sim::Component>::none;

}  // namespace

TEST(instance_index, finds_every_name_at_its_place_alone_and_together) {
  for (std::size_t count : {1u, 2u, 15u, 16u, 17u, 5000u}) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back("F" + std::to_string(i * 7919 % 100003));
    auto components = components_named(names);
    sim::InstanceIndex<sim::Component> index;
    ASSERT_EQ(index.build(components), none) << count;
    EXPECT_EQ(index.size(), count);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(index.find(components, names[i]), i) << names[i];

    std::vector<std::string> asked = {names.back(), "F", "", names.front() + "x", names.front()};
    std::vector<std::size_t> found;
    index.find_all(components, asked, found);
    EXPECT_EQ(found, (std::vector<std::size_t>{count - 1, none, none, none, 0})) << count;
    EXPECT_EQ(index.find(components, "F"), std::nullopt);
  }
}

TEST(instance_index, names_the_second_place_of_a_name_given_twice_and_holds_nothing_then) {
  auto components = components_named({"R-1", "R-2", "R-3", "R-2", "R-1"});
  sim::InstanceIndex<sim::Component> index;
  EXPECT_EQ(index.build(components), 3u);
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.find(components, "R-1"), std::nullopt);
  std::vector<std::size_t> found;
  index.find_all(components, {"R-1"}, found);
  EXPECT_EQ(found, std::vector<std::size_t>{none});
}

TEST(instance_index, an_empty_index_finds_nothing) {
  std::vector<sim::Component> components;
  sim::InstanceIndex<sim::Component> index;
  EXPECT_EQ(index.find(components, "R-1"), std::nullopt);
  EXPECT_EQ(index.build(components), none);
  EXPECT_EQ(index.find(components, ""), std::nullopt);
}
