#pragma once
// The program-wide undo and redo stacks behind the main menu's Undo and Redo: widgets that
// recorded a step of their own history, newest last. GUI thread only.

#include <cstddef>

class qel_widget;

// A widget recorded an undo step. The first report of a widget only makes it known; later
// reports push it onto the undo stack. Every report empties the redo stack.
void push_undo_step(qel_widget* widget);

// Undoes the newest step: the widget's own undo, after which the entry moves to the redo stack.
// An entry whose widget is gone is dropped without effect.
void global_undo();
// The same in the other direction, with the widget's redo.
void global_redo();

// Entries on the stacks, dropped widgets included until they are reached.
size_t global_undo_depth();
size_t global_redo_depth();
