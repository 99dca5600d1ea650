/* The reference for kestocfg's memory: a bare ncurses program that does
 * what every full-screen program must, and nothing more. It takes the
 * terminal, shows one line in colour, waits for a key and gives the
 * terminal back. */
#include <curses.h>
#include <locale.h>

int main(void) {
  setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  start_color();
  init_pair(1, COLOR_GREEN, COLOR_BLACK);
  attron(COLOR_PAIR(1));
  mvaddstr(0, 0, "Press a key");
  refresh();
  getch();
  endwin();
  return 0;
}
