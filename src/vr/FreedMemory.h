#pragma once
// Gives the pages of memory that every thread's freed blocks still hold back to the system. glibc
// keeps them in the arena of the thread that freed them, below its trim threshold or between live
// blocks, so a program that made and dropped many small objects stays larger than what it uses.
// Any thread; a no-op without glibc.
void ReturnFreedMemory();
