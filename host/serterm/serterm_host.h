// serterm's Linux side, in one include: what the terminal program's main loop
// on the modeled PC needs from the host.
//
//   line.h          Line (DeviceLine, PtyLine, ExecLine), parse_line_spec,
//                   open_line, termios_format, find_terminfo_dir
//   keys.h          KeyDecoder: host terminal bytes -> BIOS Keystroke {ch, scan}
//   host_screen.h   HostScreen: text buffer frame -> minimal terminal output
//   raw_terminal.h  RawTerminal: raw mode, alternate screen, restore on every way out
//   wait.h          wait_for_input (why the loop woke), write_fully
//   machine_frame.h frame_of(machine): the displayed page of a modeled PC as a
//                   ScreenFrame (not included here: it needs pc/)
//
// How the pieces go together (a sketch; names outside host::serterm are the
// modeled side's):
//
//   LineSpec which; parse_line_spec(com_line[port], which, err)   // --comN or default_device(port)
//   ExecOptions xo; xo.terminfo_dir = find_terminfo_dir();
//   auto line = open_line(which, {divisor, line_control}, xo, err);
//   if (!line) { fprintf(stderr, "serterm: %s\n", err.c_str()); return 1; }
//   if (auto* p = dynamic_cast<PtyLine*>(line.get())) printf("serterm: COM%u is %s\n", port + 1, p->far_path().c_str());
//   RawTerminal raw;                 // after every message meant for the user's screen
//   if (!raw.ok()) ...               // raw.error()
//   HostScreen screen;  uint16_t c, r;  if (terminal_size(1, c, r)) screen.set_host_size(c, r);
//   KeyDecoder keys;
//   for (;;) {
//       // Line -> UART: hand over only what the receiver can take now.
//       uint8_t buf[16];
//       ReadResult got = line->read_some({buf, uart_room()});     // uart_room() <= sizeof buf
//       if (got.status == ReadStatus::Data) uart_receive(buf, got.count);
//       if (got.status == ReadStatus::Closed) { failure = line->error(); break; }
//       // UART -> line: write_some(); THRE stays clear while it returns 0.
//       run_modeled_pc_until_idle();      // the main loop passes: ring -> condrv, keys -> UART
//       if (RawTerminal::take_resize()) { if (terminal_size(1, c, r)) screen.set_host_size(c, r); }
//       screen.render_to(1, frame_of(machine));              // at most a few dozen times a second
//       if (nothing_to_do) {
//           WakeReasons w = wait_for_input(line->fd(), 0, keys.pending() ? KeyDecoder::escape_timeout_ms : -1);
//           if (w.key_readable) { uint8_t k[64]; ssize_t n = read(0, k, sizeof k);
//                                 keys.feed({k, size_t(n)}, [&](Keystroke s) { bios_keyboard_push(s.ch, s.scan); }); }
//           else if (w.timeout && keys.pending()) for (Keystroke s : keys.flush_pending()) bios_keyboard_push(s.ch, s.scan);
//           if (w.key_hangup) break;                               // the user's terminal is gone
//       }
//   }
//   raw.restore();                    // then print `failure`, if any, and exit non-zero
//
// F10 reaches the modeled program as the keystroke 0x00/0x44, which ends it.
#pragma once

#include "host/serterm/host_screen.h"
#include "host/serterm/keys.h"
#include "host/serterm/line.h"
#include "host/serterm/raw_terminal.h"
#include "host/serterm/wait.h"
