// SPDX-License-Identifier: MIT
#include "session_model.h"

#include <gmpxx.h>

#include <cstdint>
#include <optional>

#include "key_table.h"
#include "size_reference.h"

namespace velmarot::sessionfuzz {
namespace {

// Computes, apart from the program, what a dialogue over a request list must lead to. ScanPasses
// cuts the list into passes, each with a request text and a size parsed by ExactSize. AnswerModel
// separately gathers the codes that typed writes stand for. Predict then walks passes and codes
// side by side, adding up sizes with ExactSum, and MessageBytes lays out the ordered lines. Only
// AnswerModel keeps state between calls, so its writes and timeouts must be reported in the order
// they happened.
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kSub = '\x1a';
constexpr std::size_t kLineLimit = 255;

// The list as a line file reads it: the data end at the first SUB.
class ListReader {
 public:
  // Without a SUB, find gives npos and substr keeps everything. The view borrows the caller's
  // bytes, which must outlive the reader.
  explicit ListReader(std::string_view bytes) : data_(bytes.substr(0, bytes.find(kSub))) {}
  bool AtEnd() const { return at_ >= data_.size(); }
  std::string ReadLine() {
    std::string line;
    while (line.size() < kLineLimit && at_ < data_.size() && data_[at_] != kCr) {
      line += data_[at_++];
    }
    // Drops whatever exceeds the limit, through the CR and an LF right behind it. A 300-character
    // line thus yields 255 characters, and its tail never shows up as a line of its own.
    while (at_ < data_.size()) {
      if (data_[at_++] == kCr) {
        if (at_ < data_.size() && data_[at_] == kLf) ++at_;
        break;
      }
    }
    return line;
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

std::uint8_t UpperCase(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace

// The result is never empty: reaching the end of the data also closes a pass, so a list ending in
// a separator yields one more, blank pass.
std::vector<ListPass> ScanPasses(std::string_view list) {
  ListReader reader(list);
  std::vector<ListPass> passes;
  bool done = false;
  while (!done) {
    ListPass pass;
    for (;;) {
      std::string line;
      if (reader.AtEnd()) {
        done = true;
      } else {
        line = reader.ReadLine();
      }
      const std::string_view key = std::string_view(line).substr(0, 5);
      // Values start at column 12; the length test keeps substr from throwing on shorter lines.
      const std::string value = line.size() > 12 ? line.substr(12) : std::string();
      if (key == "Reque") pass.request = value;
      // A refused text resets the size to zero, so "Laenge:     5" followed by "Laenge:     x"
      // leaves the entry without an offer.
      if (key == "Laeng") pass.size = ExactSize(value).value_or(ModelSize{});
      if (key == "-----" || done) break;
    }
    passes.push_back(pass);
  }
  return passes;
}

std::vector<ListPass> CompletePasses(std::string_view prefix) {
  // The pass the prefix ends in waits for more. A separator's CR closes its
  // pass at once: the LF that may follow is skipped at the next read, not
  // waited for, so the entry is offered before it comes.
  std::vector<ListPass> passes = ScanPasses(prefix);
  passes.pop_back();
  return passes;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The exponent after "E": decimal digits, or "$" and hexadecimal digits
// read as a 32-bit two's-complement number; nullopt when refused.
std::optional<std::int64_t> Exponent(std::string_view text, std::size_t& at) {
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t value = 0;
  std::size_t digits = 0;
  if (at < text.size() && text[at] == '$') {
    ++at;
    std::uint64_t bits = 0;
    for (; at < text.size() && HexDigit(text[at]) >= 0; ++at, ++digits) {
      bits = bits * 16 + static_cast<std::uint64_t>(HexDigit(text[at]));
      // Checked at each digit, so bits cannot wrap however long the text is; leading zeros stay
      // harmless.
      if (bits > 0xFFFFFFFFULL) return std::nullopt;
    }
    // $FFFFFFFF becomes -1 here, and a minus sign before it would turn that into 1.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  } else {
    for (; at < text.size() && IsDigit(text[at]); ++at, ++digits) {
      value = value * 10 + (text[at] - '0');
      if (value > 2147483647) return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::optional<ModelSize> ExactSize(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::string digits;
  std::int64_t behind_point = 0;
  bool point = false;
  for (; at < text.size() && IsDigit(text[at]); ++at) digits += text[at];
  if (at < text.size() && text[at] == '.') {
    point = true;
    for (++at; at < text.size() && IsDigit(text[at]); ++at, ++behind_point) digits += text[at];
  }
  // A lone "." passes and counts as zero, while blanks or a bare sign are refused.
  if (digits.empty() && !point) return std::nullopt;
  std::int64_t exponent = 0;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
    const std::optional<std::int64_t> x = Exponent(text, ++at);
    if (!x) return std::nullopt;
    exponent = *x;
  }
  if (at != text.size() || exponent < -63 || exponent > 63) return std::nullopt;
  // An empty string would make mpz_class throw, and the explicit base keeps leading zeros from
  // selecting octal.
  const mpz_class mantissa(digits.empty() ? std::string("0") : digits, 10);
  const mpq_class largest = Exact(kLargest);
  // "1.5E3" gives mantissa 15, one digit behind the point and scale 2, hence 15 * 100 = 1500.
  const std::int64_t scale = exponent - behind_point;
  // Mantissa and scale are limited before they are combined, so "0E39" is refused although its
  // value is zero.
  if (mantissa > largest || scale < -74 || scale > 38) return std::nullopt;
  const mpq_class value = mpq_class(mantissa) * Power(10, static_cast<int>(scale));
  if (value > largest) return std::nullopt;
  const Reference rounded = RoundExact(negative ? mpq_class(-value) : value);
  if (rounded.overflow) return std::nullopt;
  return ModelSize{Exact(rounded.value)};
}

std::string EditedLine(std::string_view keys, std::uint8_t erase) {
  constexpr char kKill = 0x15;
  constexpr char kWordErase = 0x17;
  std::string line;
  for (const char c : keys) {
    // Tested first, so an erase character equal to a kill or word-erase byte still takes back one
    // character. The cast lets bytes above 0x7F match where char is signed.
    if (static_cast<std::uint8_t>(c) == erase) {
      if (!line.empty()) line.pop_back();
    } else if (c == kKill) {
      line.clear();
    } else if (c == kWordErase) {
      // Blanks and signs first, then the word of letters, digits and '_'.
      int seen = 0;
      while (!line.empty()) {
        const char b = line.back();
        const bool word =
            (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || IsDigit(b) || b == '_';
        if (word) {
          ++seen;
        } else if (seen != 0) {
          break;
        }
        line.pop_back();
      }
    } else {
      line += c;
    }
  }
  return line;
}

std::optional<ModelSize> ExactSum(const ModelSize& a, const ModelSize& b) {
  const Reference sum = RoundExact(a.exact + b.exact);
  if (sum.overflow) return std::nullopt;
  return ModelSize{Exact(sum.value)};
}

bool AnswerModel::Type(std::string_view bytes) {
  if (!modelled_) return false;
  const KeyMeaning meaning = MeaningOf(bytes, erase_);
  if (!meaning.known) {
    modelled_ = false;
    return false;
  }
  if (meaning.waits) {
    // Held back until TimeOut() and replaced, not extended, by a later waiting write; typing on
    // without TimeOut() would lose or reorder these codes.
    waiting_ = meaning.codes;
    return true;
  }
  answers_.insert(answers_.end(), meaning.codes.begin(), meaning.codes.end());
  return false;
}

void AnswerModel::TimeOut() {
  answers_.insert(answers_.end(), waiting_.begin(), waiting_.end());
  waiting_.clear();
}

Prediction Predict(const std::vector<ListPass>& passes, const std::vector<std::uint8_t>& answers,
                   bool list_ends) {
  Prediction p;
  ModelSize total;
  for (const ListPass& pass : passes) {
    if (!pass.size.offered()) continue;
    // Reached only for an offered entry, so trailing entries of size zero need no answer and the
    // run can still end normally.
    if (p.answers_used == answers.size()) return p;
    const std::uint8_t answer = UpperCase(answers[p.answers_used++]);
    if (answer == 'J') {
      // Stored before the sum is tried: with two orders of 1E38 the second overflows, yet both
      // lines are kept.
      p.lines.push_back(pass.request);
      const std::optional<ModelSize> sum = ExactSum(total, pass.size);
      if (!sum) {
        p.end = Prediction::End::kOverflow;
        return p;
      }
      total = *sum;
    } else if (answer == 'Q') {
      p.end = Prediction::End::kNormal;
      return p;
    }
  }
  // Answers left over after the last offer stay uncounted in answers_used.
  if (list_ends) p.end = Prediction::End::kNormal;
  return p;
}

std::string MessageBytes(std::string_view recipient, std::string_view server,
                         const std::vector<std::string>& lines) {
  std::string all = "Empfaenger: " + std::string(recipient) +
                    "\r\nBetreff: REQUEST\r\nServer: " + std::string(server) + "\r\n\r\n";
  for (const std::string& line : lines) all += line + "\r\n";
  return all;
}

}  // namespace velmarot::sessionfuzz
