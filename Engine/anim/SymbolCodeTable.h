// A prefix (Huffman) code over Symbols with weights. Packed animation data
// may code the names of its values with the table that its archive carries.
#pragma once

#include "core/Symbol.h"

#include <cstdint>
#include <memory>
#include <vector>

class BitBuffer;

class SymbolCodeTable {
public:
    struct Node {
        Symbol mSymbol;
        // Sums of internal nodes are kept wide, so that no sum wraps.
        uint64_t mWeight = 0;
        Node* mpChild[2] = {nullptr, nullptr};
        uint32_t mCodeLength = 0;
        // Bit d is the branch taken at depth d (1: child 1); codes longer
        // than 64 bits keep their first 64.
        uint64_t mCode = 0;
    };

    void Clear();
    // An entry already present grows by the weight.
    void AddSymbol(const Symbol& symbol, uint32_t weight);
    const Node* FindSymbol(const Symbol& symbol) const;
    int GetCount() const { return static_cast<int>(mEntries.size()); }
    // Builds the code tree from the entries in the order they were added.
    void Build();

    // One Symbol from the buffer's position. Null when the table is empty or
    // the buffer ends inside a code: the caller fails its load.
    const Symbol* Decode(BitBuffer& bits) const;
    bool DecodeSymbol(BitBuffer& bits, Symbol& out) const;

    const Node* GetRoot() const { return mpRoot; }

private:
    void AssignCodes(Node* node, uint64_t code, uint32_t depth);

    std::vector<std::unique_ptr<Node>> mEntries;
    std::vector<std::unique_ptr<Node>> mInternal;
    Node* mpRoot = nullptr;
};
