#include "processor/letter_number_generator.hpp"

#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

namespace processor {

namespace {

// The member "value" of a setting as a sequence: a JSON number truncated toward zero. Numbers
// whose successor would not fit a 64-bit integer are not used.
std::optional<std::int64_t> SequenceValue(const boost::json::object& value) {
  const auto* v = value.if_contains("value");
  if (v == nullptr) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (v->is_int64()) {
    if (v->get_int64() == kMax) return std::nullopt;
    return v->get_int64();
  }
  if (v->is_uint64()) {
    if (v->get_uint64() >= static_cast<std::uint64_t>(kMax)) return std::nullopt;
    return static_cast<std::int64_t>(v->get_uint64());
  }
  if (v->is_double()) {
    double d = std::trunc(v->get_double());
    // [-2^63, 2^63 - 1024]: the doubles that convert exactly and leave room for the successor.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775807.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

std::string LetterNumberGeneratorImpl::GenerateNumber(const appctx::Context& ctx, const std::string& prefixKey,
                                                      const std::string& sequenceKey,
                                                      const std::string& defaultPrefix) {
  std::string prefix = defaultPrefix;
  try {
    auto setting = settings_->Get(ctx, prefixKey);
    if (setting.Value.map) {
      const auto* v = setting.Value.map->if_contains("value");
      if (v != nullptr && v->is_string() && !v->get_string().empty()) prefix = std::string(v->get_string());
    }
  } catch (const std::exception&) {
    // no usable prefix setting: the built-in one
  }

  // The sequence row is locked until the caller's transaction ends, so that creations running at
  // the same time draw one after the other.
  std::int64_t sequence = 0;
  try {
    auto setting = settings_->GetForUpdate(ctx, sequenceKey);
    if (setting.Value.map) sequence = SequenceValue(*setting.Value.map).value_or(0);
  } catch (const std::exception&) {
    // unreadable sequence: count from 0
  }
  const std::int64_t next = sequence + 1;

  // The prefix is printed as it is, never used as a format.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(next));
  std::string number = prefix + digits;

  try {
    entities::JSONB value;
    value.map = boost::json::object{{"value", next}};
    settings_->Upsert(ctx, sequenceKey, value);
  } catch (const std::exception&) {
    // Not reported here: inside the caller's transaction a failed write makes the caller's next
    // statement (the letter insert) and its commit fail, so no number is handed out unrecorded.
  }
  return number;
}

std::shared_ptr<LetterNumberGeneratorImpl> NewLetterNumberGenerator(
    std::shared_ptr<repository::AppSettingRepository> settings) {
  return std::make_shared<LetterNumberGeneratorImpl>(std::move(settings));
}

}  // namespace processor
