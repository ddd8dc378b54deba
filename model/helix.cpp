// helix: HELIX record storage and its console lines.
#include "model/helix.h"

#include <cstdio>
#include <cstdlib>

#include "model/fatal.h"

Helix *helix_new(char initChainID, int initSeqNum, char endChainID, int endSeqNum,
                 int helixClass) {
    Helix *h = (Helix *)calloc(1, sizeof(Helix));
    if (!h) fatal_exit(1);
    h->initChainID = initChainID;
    h->initSeqNum = initSeqNum;
    h->endChainID = endChainID;
    h->endSeqNum = endSeqNum;
    h->helixClass = helixClass;
    return h;
}

void helix_inspect(const Helix *h) {
    printf("Helix[%p] initChainID:%c initSeqNum:%d endChainID:%c endSeqNum:%d class:%d\n",
           (const void *)h, h->initChainID, h->initSeqNum, h->endChainID, h->endSeqNum,
           h->helixClass);
}

void helix_summary(const Helix *h) {
    printf("Helix summary: class=%d nr_atoms=%d\n", h->helixClass, h->nr_atoms);
}
