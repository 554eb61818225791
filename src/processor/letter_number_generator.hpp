#pragma once
// Letter numbers of both letter kinds: the prefix setting (else the built-in prefix of the kind)
// followed by the advanced sequence, zero-padded to at least four digits.
#include <memory>
#include <string>

#include "appcontext/context.hpp"
#include "repository/app_setting_repository.hpp"

namespace processor {

// What the letter services need from the generator.
class NumberGenerator {
 public:
  virtual ~NumberGenerator() = default;
  // The next number of the kind named by the keys. Never throws: read failures fall back to the
  // default prefix and a sequence of 0. Pass the context of the creation transaction: the
  // sequence row stays locked until that transaction ends, and the advance is undone with it.
  virtual std::string GenerateNumber(const appctx::Context& ctx, const std::string& prefixKey,
                                     const std::string& sequenceKey, const std::string& defaultPrefix) = 0;
};

class LetterNumberGeneratorImpl : public NumberGenerator {
 public:
  explicit LetterNumberGeneratorImpl(std::shared_ptr<repository::AppSettingRepository> settings)
      : settings_(std::move(settings)) {}

  std::string GenerateNumber(const appctx::Context& ctx, const std::string& prefixKey,
                             const std::string& sequenceKey, const std::string& defaultPrefix) override;

 private:
  std::shared_ptr<repository::AppSettingRepository> settings_;
};

std::shared_ptr<LetterNumberGeneratorImpl> NewLetterNumberGenerator(
    std::shared_ptr<repository::AppSettingRepository> settings);

}  // namespace processor
