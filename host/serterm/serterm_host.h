// serterm's Linux side, in one include, and a map of its files (those marked
// terminal/ are in host/terminal, shared with condrv --play):
//
//   terminal_host.h   TerminalHost: the modeled PC running the terminal program,
//                     its main loop stepped between the line, the keyboard and
//                     the screen; step() says why it stopped (not included
//                     here: it needs the modeled PC)
//   line/             the lines behind the COM ports:
//     line.h          Line: a transport and a chain of byte filters, LineAddress,
//                     parse_line_address, open_line
//     line_kinds.h    the table of line kinds (scheme, default port, address
//                     parser, opener, --help row): a new kind is a row
//     filter.h        LineFilter and DataRoom: what a protocol on the line
//                     implements (telnet; a file transfer that claims the stream)
//     transport.h     Transport: descriptor, read, write, describe, reopen
//     line_settings.h LineFormat and termios_format, ExecOptions
//     device.h, pty.h, tcp.h  the transports (a device; pty and exec:; TCP)
//     telnet_filter.h TelnetFilter (telnet:, with RFC 2217's COM port)
//     telnet_protocol.h TelnetProtocol: the client's side of telnet on
//                     libtelnet, bytes in, data and answers out, no sockets
//     tcp_connect.h   NetAddress and its parser, TcpConnector: names looked
//                     up, connections made without blocking
//     remote_session.h RemoteSession: an exec: command's whole session, ended
//                     on every way out
//     serial_devices.h list_serial_devices (--list)
//   session_files.h   LineLog (--log) and Recorder (--record, asciicast v2)
//   pty_link.h        PtyLink: the link to a pty line's far end (--pty-link)
//   title_text.h      the window title made safe to send
//   terminal/ending_signals.h  EndingSignals: the signals that end the program, caught
//                     to put the terminal back and end the remote sessions first
//   terminal/raw_terminal.h  RawTerminal: raw mode and the alternate screen, put back
//                     on every way out
//   keys.h            KeyDecoder: host terminal bytes -> BIOS keystrokes;
//                     MenuKey: the key in front of serterm's own commands
//   menu.h            Menu: the menu key's commands, one row each in
//                     menu_table.cpp, run through MenuActions; the list of keys
//   status_line.h     StatusLine: messages and prompts (Tab completes paths)
//   frame_canvas.h    FrameCanvas: a copy of a frame to paint those on
//   terminal/host_screen.h  HostScreen: text buffer frame -> minimal terminal output,
//                     in a window of any size
//   wait.h            wait_for_input (why the loop woke); write_fully from
//                     terminal/write_fully.h
//   terminal/machine_frame.h  frame_of(machine): the displayed page of a modeled PC as
//                     a ScreenFrame (not included here: it needs the modeled PC)
#pragma once

#include "host/terminal/ending_signals.h"
#include "host/serterm/frame_canvas.h"
#include "host/terminal/host_screen.h"
#include "host/serterm/keys.h"
#include "host/serterm/line/device.h"
#include "host/serterm/line/filter.h"
#include "host/serterm/line/line.h"
#include "host/serterm/line/line_kinds.h"
#include "host/serterm/line/pty.h"
#include "host/serterm/line/remote_session.h"
#include "host/serterm/line/serial_devices.h"
#include "host/serterm/line/tcp.h"
#include "host/serterm/line/tcp_connect.h"
#include "host/serterm/line/telnet_filter.h"
#include "host/serterm/line/telnet_protocol.h"
#include "host/serterm/menu.h"
#include "host/serterm/pty_link.h"
#include "host/terminal/raw_terminal.h"
#include "host/serterm/session_files.h"
#include "host/serterm/status_line.h"
#include "host/serterm/title_text.h"
#include "host/serterm/wait.h"
