// Converter of custom skins into packs (window.WispletSkin). It comes with
// custom-skin support; until then this script defines nothing, and choosing
// a skin in the overlay leaves the current pack drawn.
