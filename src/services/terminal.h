// The terminal the user sits at: /dev/tty whatever the standard streams are,
// its settings (saved, made raw, given back), its size, the signals the
// console turns into events, gathered output and waiting for keys.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "services/byte_sink.h"
#include "services/key_decoder.h"

namespace velmarot {

class Terminal final : public ByteSink {
 public:
  static constexpr std::size_t kOutputCapacity = std::size_t{32} * 1024;

  // Opens /dev/tty, saves its settings and takes it: no canonical mode, no
  // echo, no CR translation, no output processing, no flow control, Ctrl+\ (FS)
  // as the interrupt character, no quit, suspend or literal-next character.
  // Installs the handlers for SIGINT (break), SIGTERM and SIGHUP (end; a
  // SIGHUP ignored by whoever started us stays ignored), SIGTSTP, SIGTTIN,
  // SIGTTOU (stop) and SIGCONT. Returns false when there is no terminal.
  bool Open();

  // The size reported once at Open; 80 x 25 where the terminal reports none.
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // Room for `count` bytes (at most kOutputCapacity) at the end of the
  // gathered output, handing what was gathered to the terminal if needed.
  // Fill it and then Commit what was used.
  char* Reserve(std::size_t count) override;
  void Commit(std::size_t count) override { out_size_ += count; }
  // Hands all gathered output to the terminal. Returns early only when the
  // terminal is gone or has not taken a byte for a second while the program
  // is being ended; what it did not take is then dropped.
  void Flush();

  enum class Read {
    kKey,          // *key is the next key
    kInterrupted,  // a break, a termination or a hangup is pending
    kResumed,      // back from a stop: place the cursor again, then read on
  };
  // Waits for the next key, handing on the output first; ends the wait at
  // once when a break, a termination or a hangup comes.
  Read ReadKey(Key* key);
  // Drops the keys typed ahead, decoded or not.
  void DiscardInput();

  // Deals with a stop or continue that arrived (gives the terminal back while
  // stopped, takes it again after). `clean` says the gathered output is all
  // handed on, so the default rendition may be sent before stopping.
  void HandleStopAndContinue(bool clean);
  // A stop or continue waits to be dealt with, or the terminal is not ours
  // yet (we were started in the background).
  bool StopPending() const;
  // True once after the program came back from a stop or was continued:
  // someone else may have written to the terminal meanwhile.
  bool TakeResumed();

  // Clears and reports break pending (the break key or a SIGINT).
  bool TakeBreak();
  // A SIGTERM or SIGHUP came, or the terminal hung up.
  bool EndPending() const;

  // The end: hands on the gathered output (giving up on a terminal that
  // takes nothing for a second), sends the default rendition, gives back the
  // saved settings and signal dispositions. Once.
  void Restore();

 private:
  bool TakeTerminal();
  bool WaitFor(short events, int timeout_ms, bool wake_on_end);
  void ReadAvailable();
  void WriteDirect(const char* bytes, std::size_t count);

  int fd_ = -1;
  int columns_ = 80;
  int rows_ = 25;
  bool held_ = false;  // our settings are in force
  bool gone_ = false;  // hung up: nothing more is read or written
  bool resumed_ = false;
  bool ending_ = false;
  termios saved_ = {};
  termios raw_ = {};
  KeyDecoder decoder_;
  std::size_t out_size_ = 0;
  char out_[kOutputCapacity] = {};
};

}  // namespace velmarot
