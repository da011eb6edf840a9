#pragma once
// What the skinned controls use of the strip image list, in one place.

#include <QObject>

class QPainter;
class TXImageList;

int ImageListCount(const TXImageList* List);
int ImageListWidth(const TXImageList* List);
int ImageListHeight(const TXImageList* List);
// Draws cell Index at (X, Y), faded when not Enabled; nothing for an invalid index.
void DrawImageListImage(TXImageList* List, QPainter* Canvas, int X, int Y, int Index, bool Enabled);
// A list as the object the controls watch (their reference clears when it goes).
QObject* ImageListObject(TXImageList* List);
TXImageList* ImageListFromObject(QObject* Object);
