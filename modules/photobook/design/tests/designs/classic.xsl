<?xml version="1.0" encoding="ISO-8859-1"?>
<!-- A photobook design: a cover page per cover, then one page per picture with a framed
     picture and its caption below it. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="ISO-8859-1" indent="yes"/>
  <xsl:param name="mm-x" select="4"/>
  <xsl:param name="mm-y" select="4"/>
  <xsl:param name="page-width" select="800"/>
  <xsl:param name="page-height" select="600"/>
  <xsl:param name="output-module" select="'web'"/>
  <xsl:param name="columns" select="3"/>
  <xsl:template match="/album">
    <orvelina-design module="{$output-module}" columns="{$columns}">
      <xsl:apply-templates select="cover|picture-group/picture"/>
    </orvelina-design>
  </xsl:template>
  <xsl:template match="cover">
    <page id="cover{@id}" title="{/album/@title}">
      <text left="0" top="{$page-height div 3}" width="{$page-width}" height="{20 * $mm-y}"
            value="{/album/@title}" font-size="12mm" font-style="bold" align-horizontal="center"
            align-vertical="middle" font-color="#203040"/>
      <text left="0" top="{$page-height div 3 + 20 * $mm-y}" width="{$page-width}" height="{10 * $mm-y}"
            type="dynamic" value="image({@id},title)" align-horizontal="center" font-size="6mm"/>
    </page>
  </xsl:template>
  <xsl:template match="picture">
    <xsl:variable name="margin" select="15 * $mm-x"/>
    <page title="{../@title}">
      <graphic left="{$margin}" top="{$margin}" width="{$page-width - 2 * $margin}"
               height="{$page-height - 2 * $margin - 20 * $mm-y}" border-width="{$mm-x}" border-color="silver"
               background-color="rgb(240,240,235)" padding="{$mm-x}">
        <layer source="image::{@id}" left="{$margin + 2 * $mm-x}" top="{$margin + 2 * $mm-y}"
               width="{$page-width - 2 * $margin - 4 * $mm-x}"
               height="{$page-height - 2 * $margin - 20 * $mm-y - 4 * $mm-y}">
          <xsl:if test="@index mod 2 = 0"><xsl:attribute name="filter">sepia</xsl:attribute></xsl:if>
        </layer>
      </graphic>
      <text left="{$margin}" top="{$page-height - $margin - 15 * $mm-y}" width="{$page-width - 2 * $margin}"
            height="{12 * $mm-y}" type="dynamic" value="image({@id},title)" align-horizontal="center"
            font-size="5mm" border-top-width="{$mm-y div 2}" border-color="gray"/>
    </page>
  </xsl:template>
</xsl:stylesheet>
