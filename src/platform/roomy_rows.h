#pragma once

#include <QAbstractItemView>

// Rows tall enough for what a row can hold: accents above capitals ("ÅÉÜ") and underscores below
// the line ("XC_Orb") stay inside the row, also in a selected one, at every font and scale.
void giveRowsRoom(QAbstractItemView* view);

// The height a row needs for the view's font.
int roomyRowHeight(const QAbstractItemView& view);
