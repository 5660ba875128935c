# JUCE 7.0.5 describes a menu parameter's items with values on the 0..1 scale while the
# parameter's range (and what its LV2 wrapper expects to receive) is the plain item number.
# A host that offers the items would then pick the wrong one ("1/8" selecting "1/4"), so each
# item's value is rewritten as the parameter's minimum plus the item's position.

/^[^ \t]/                   { inScalePoints = 0 }
/^[ \t]*lv2:minimum /       { minimum = $2 + 0 }
/^[ \t]*lv2:scalePoint /    { inScalePoints = 1; item = 0 }
inScalePoints && /^[ \t]*rdf:value / {
    sub (/rdf:value [^ \t;]+/, "rdf:value " (minimum + item))
    ++item
}
{ print }
