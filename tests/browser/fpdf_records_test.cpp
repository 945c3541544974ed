// The records the serve page's table shows come from the FPDF reader, never split at
// commas: a route name with a comma stays whole, and every field is where the file has it.
#include "sim/browser/fpdf_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugin/text/cp1251.h"

namespace {

TEST(fpdf_records, a_route_name_with_a_comma_is_one_route_and_one_label) {
  std::string bytes = cp1251::from_utf8(
                          "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n"
                          "$$PATH, 03KL27,M1,  2\r\n"
                          "SA 3404579D35, 095, 03KL27,M1_01, 0,    219.26145,    -13.49287,     59.86970,"
                          "      0.10569,      0.32528,      0.93969, 1, 0, 0\r\n"
                          "SA 3404579D35, 095, 03KL27,M1_02, 0,    243.03779,    -21.21824,     59.86970,"
                          "      0.10569,      0.32528,      0.93969, 1, 0, 0\r\n"
                          "$$PATH, 04Обшивка1,  1\r\n")
                          .value();
  nlohmann::json file = nlohmann::json::parse(sim::browser::fpdf_records_json(bytes));
  EXPECT_EQ(file["header"]["part_number"], "KL27.010");
  EXPECT_EQ(file["header"]["work_zone"], "02");
  ASSERT_EQ(file["blocks"].size(), 2u);
  const nlohmann::json& block = file["blocks"][0];
  EXPECT_EQ(block["route"], "03KL27,M1");
  EXPECT_EQ(block["count"], 2);
  ASSERT_EQ(block["points"].size(), 2u);
  const nlohmann::json& point = block["points"][1];
  EXPECT_EQ(point["label"], "03KL27,M1_02");
  EXPECT_EQ(point["number"], 2);
  EXPECT_EQ(point["codes"], "SA");
  EXPECT_EQ(point["fastener"], "3404579D35");
  EXPECT_EQ(point["grip"], "095");
  EXPECT_EQ(point["position"], nlohmann::json::array({"243.03779", "-21.21824", "59.86970"}));
  EXPECT_EQ(point["axis"], nlohmann::json::array({"0.10569", "0.32528", "0.93969"}));
  EXPECT_EQ(file["blocks"][1]["route"], "04Обшивка1");  // the code page's texts in UTF-8
  EXPECT_EQ(file["blocks"][1]["points"].size(), 0u);
  // The reader tells what it finds: the commas, the block that lacks its point.
  EXPECT_FALSE(file["findings"].empty());
}

TEST(fpdf_records, a_file_with_nothing_written_yet_has_no_header_and_no_blocks) {
  nlohmann::json file = nlohmann::json::parse(sim::browser::fpdf_records_json(""));
  EXPECT_TRUE(file["header"].is_null());
  EXPECT_TRUE(file["blocks"].empty());
}

}  // namespace
