// SPDX-License-Identifier: MIT
#include "session_model.h"

#include <optional>

#include "services/size/size_arithmetic.h"

namespace velmarot::sessionfuzz {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kSub = '\x1a';
constexpr std::size_t kLineLimit = 255;

// The list as a line file reads it: the data end at the first SUB.
class ListReader {
 public:
  explicit ListReader(std::string_view bytes) : data_(bytes.substr(0, bytes.find(kSub))) {}
  bool AtEnd() const { return at_ >= data_.size(); }
  std::string ReadLine() {
    std::string line;
    while (line.size() < kLineLimit && at_ < data_.size() && data_[at_] != kCr) {
      line += data_[at_++];
    }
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
      const std::string value = line.size() > 12 ? line.substr(12) : std::string();
      if (key == "Reque") pass.request = value;
      if (key == "Laeng") pass.size = ParseSize(value).value;
      if (key == "-----" || done) break;
    }
    passes.push_back(pass);
  }
  return passes;
}

bool AnswerModel::Type(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t fed = decoder_.Feed(data, left);
    data += fed;
    left -= fed;
    Take(false);
  }
  Key key;
  KeyDecoder probe = decoder_;
  return probe.Next(false, &key) == KeyDecoder::Status::kNeedMore;
}

void AnswerModel::TimeOut() { Take(true); }

void AnswerModel::Take(bool timed_out) {
  Key key;
  for (;;) {
    KeyDecoder::Status status = decoder_.Next(false, &key);
    if (status == KeyDecoder::Status::kNeedMore && timed_out) status = decoder_.Next(true, &key);
    if (status != KeyDecoder::Status::kKey) return;
    if (key.code != 0) {
      answers_.push_back(key.code);
    } else if (key.scan != 0) {
      answers_.push_back(0);
      answers_.push_back(key.scan);
    } else {
      answers_.push_back(3);
    }
  }
}

Prediction Predict(const std::vector<ListPass>& passes, const std::vector<std::uint8_t>& answers) {
  Prediction p;
  SizeValue total = SizeFromWhole(0);
  for (const ListPass& pass : passes) {
    if (SizeIsZero(pass.size)) continue;
    if (p.answers_used == answers.size()) return p;
    const std::uint8_t answer = UpperCase(answers[p.answers_used++]);
    if (answer == 'J') {
      p.lines.push_back(pass.request);
      const std::optional<SizeValue> sum = AddSize(total, pass.size);
      if (!sum) {
        p.end = Prediction::End::kOverflow;
        return p;
      }
      total = *sum;
    } else if (answer == 'Q') {
      break;
    }
  }
  p.end = Prediction::End::kNormal;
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
