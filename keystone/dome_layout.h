#pragma once
// The arrangement of a dome projection's projector tiles inside the output, as the wizard's layout
// page edits it: an n x n grid of cells for n projectors, each placed projector's cell holding its
// number ("01", "02", ...). Plain logic, no toolkit.

#include <string>
#include <vector>

class dome_layout {
public:
    // An n x n grid with projectors 1..n in the first row (the linear layout).
    void start(int projectors);
    // Empties the grid; the next click places projector 1.
    void start_over();
    // A click on a cell: with every projector placed, or on a cell that holds a number, the grid
    // starts over; then the next projector goes into the cell.
    void click(int row, int column);
    // Writes the number into the cell; the block from projector 1's cell to it is selected once
    // all are placed.
    void place_projector(int row, int number, int column);

    struct verdict {
        bool ok = false;
        std::string message;
        std::string title;
        int columns = 0;
        int rows = 0;
    };
    // Whether the layout can be used, and its columns and rows.
    verdict check() const;

    int size() const { return total; }
    const std::string& cell(int row, int column) const { return cells[size_t(row) * size_t(total) + size_t(column)]; }
    int placed_count() const { return placed; }
    // Projector 1's cell and the selected block (empty while not all are placed).
    int first_row = 0;
    int first_column = 0;
    bool block_selected = false;
    int block_row = 0;
    int block_column = 0;

private:
    std::string& cell_at(int row, int column) { return cells[size_t(row) * size_t(total) + size_t(column)]; }
    int total = 0;
    int placed = 0;
    std::vector<std::string> cells;
};
